#include "serve/request_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A Host is served when its name, whatever its case or port, is one of the machine's own,
// the bound address or a name given; a name that only begins or ends like one, or anything
// that is no host and port, is not.
TEST(Request_Guard, AllowsTheHostsOfThisMachineAndTheNamesGivenAlone) {
    const Request_Guard loopback("127.0.0.1", {"lab.example"});
    const Request_Guard six("::1", {});
    const Request_Guard named("fold-box", {});
    const Request_Guard everywhere("0.0.0.0", {});
    const struct {
        const Request_Guard& guard;
        std::string host;
        bool allowed;
    } cases[] = {
        {loopback, "127.0.0.1", true},
        {loopback, "127.0.0.1:8080", true},
        {loopback, "127.0.0.1:08080", true},
        {loopback, "localhost", true},
        {loopback, "LOCALHOST:1", true},
        {loopback, "localhost.", true},
        {loopback, "[::1]:8080", true},
        {loopback, "lab.example", true},
        {loopback, "Lab.Example:443", true},
        {loopback, "attacker.example", false},
        {loopback, "localhost.attacker.example", false},
        {loopback, "attacker-localhost", false},
        {loopback, "127.0.0.1.nip.io", false},
        {loopback, "10.0.0.1", false},
        {loopback, "", false},
        {loopback, ":8080", false},
        {loopback, "localhost:", false},
        {loopback, "localhost:80:80", false},
        {loopback, "localhost:http", false},
        {loopback, "user@localhost", false},
        {loopback, "localhost/x", false},
        {loopback, "localhost 8080", false},
        {loopback, "[::1", false},
        {loopback, "[::1]x", false},
        {six, "[::1]", true},
        {six, "::1", false},
        {named, "fold-box:8080", true},
        {named, "fold-box.attacker.example", false},
        {everywhere, "192.168.3.4:8080", true},
        {everywhere, "[fe80::1]", true},
        {everywhere, "0.0.0.0", true},
        {everywhere, "192.168.3.4.attacker.example", false},
        {everywhere, "attacker.example", false},
        {loopback, "192.168.3.4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(c.guard.Host_Is_Allowed(c.host), c.allowed);
    }
}

// An Origin is the page's own when scheme, name and port give the Host the request names,
// the port defaulting to the scheme's.
TEST(Request_Guard, TakesAnOriginForOwnWhenItGivesTheRequestsHost) {
    const struct {
        std::string origin;
        std::string host;
        bool own;
    } cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://LOCALHOST:8080", "localhost:8080", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"https://lab.example", "lab.example", true},
        {"https://lab.example", "lab.example:443", true},
        {"http://lab.example", "lab.example:80", true},
        {"http://lab.example:80", "lab.example", true},
        {"https://lab.example", "lab.example:80", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"http://localhost:8080", "127.0.0.1:8080", false},
        {"http://attacker.example", "127.0.0.1:8080", false},
        {"http://attacker.example:8080", "attacker.example:8080x", false},
        {"null", "127.0.0.1:8080", false},
        {"file://", "127.0.0.1:8080", false},
        {"ftp://127.0.0.1:8080", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
        {"http://user@127.0.0.1:8080", "127.0.0.1:8080", false},
        {"", "127.0.0.1:8080", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + " for " + c.host);
        EXPECT_EQ(Request_Guard::Origin_Is_Own(c.origin, c.host), c.own);
    }
}

// JSON's type is taken in any case and with any parameters; no other type is.
TEST(Request_Guard, KnowsJsonsTypeAlone) {
    const struct {
        std::string type;
        bool json;
    } cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;charset=UTF-8", true},
        {"text/plain", false},
        {"text/plain; application/json", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=application/json", false},
        {"application/json-patch+json", false},
        {"application/jsonx", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Request_Guard::Is_Json_Type(c.type), c.json);
    }
}

}  // namespace
