/*
 * Decides from header values alone whether a request is addressed to this server and comes from
 * its own page. Host and Origin values go through one strict parse that splits host from port and
 * brings both to a normal form, so the checks can compare plain strings; names given at
 * construction get the same form. A value that does not parse is refused. The origin and content
 * type checks use no object state.
 */
#include "serve/request_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// A host and port as an authority spells them.
struct Authority {
    std::string host;
    std::string port;
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Folds ASCII letters only, so the result does not depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// Gives true when text is an IPv4 address in dotted digits or an IPv6 address in brackets.
bool Is_Address_Literal(const std::string& host) {
    std::array<unsigned char, 16> bytes{};
    // inet_pton takes an IPv6 address without brackets, so they are cut off first.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), bytes.data()) == 1;
    }
    return inet_pton(AF_INET, host.c_str(), bytes.data()) == 1;
}

// Gives a name as the guard compares it: lower case, without the dot that may end a fully
// qualified one.
std::string Normal_Name(std::string_view name) {
    std::string normal = Lower(name);
    // A lone "." is kept, so the name never becomes empty here.
    if (normal.size() > 1 && normal.back() == '.') normal.pop_back();
    return normal;
}

// Reads host[:port], the host an IPv6 address in brackets; gives false for anything else,
// among them a user part, a path or a port that is not digits.
bool Read_Authority(std::string_view text, Authority& authority) {
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket. Without brackets the first colon splits: "::1" gives an empty host and is refused
    // below.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            hasPort = true;
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    const bool hostFine = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == '[' || c == ']' || c == ':';
    });
    const bool portFine = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                              return c >= '0' && c <= '9';
                          });
    // all_of accepts an empty port, so hasPort is needed to tell "localhost:", which is refused,
    // from "localhost", which is fine.
    if (!hostFine || !portFine || (hasPort && port.empty())) {
        return false;
    }
    authority.host = Normal_Name(host);
    // Leading zeros spell the same port.
    const std::size_t digits = port.find_first_not_of('0');
    // "0080" becomes "80" and "000" becomes "0", while a missing port stays empty so that
    // Origin_Is_Own can fill in the default.
    authority.port = digits == std::string_view::npos ? (port.empty() ? "" : "0")
                                                      : std::string(port.substr(digits));
    return true;
}

// Gives true for an address that stands for every address of the machine.
bool Is_Wildcard(const std::string& address) {
    std::string inner = address;
    if (inner.size() > 2 && inner.front() == '[' && inner.back() == ']') {
        inner = inner.substr(1, inner.size() - 2);
    }
    // IPv4 writes only the first four bytes; the rest must start at zero for the test below to
    // hold for 0.0.0.0.
    std::array<unsigned char, 16> bytes{};
    const bool read = inet_pton(AF_INET, inner.c_str(), bytes.data()) == 1 ||
                      inet_pton(AF_INET6, inner.c_str(), bytes.data()) == 1;
    return read && std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

Request_Guard::Request_Guard(const std::string& boundAddress,
                             const std::vector<std::string>& moreNames)
    : names{"localhost", "127.0.0.1", "[::1]"}, anyAddress(Is_Wildcard(boundAddress)) {
    std::array<unsigned char, 16> bytes{};
    const bool ipv6 = inet_pton(AF_INET6, boundAddress.c_str(), bytes.data()) == 1;
    // A parsed Host keeps the brackets of an IPv6 address, so the bound one is stored with them:
    // "::1" as "[::1]".
    names.push_back(Normal_Name(ipv6 ? "[" + boundAddress + "]" : boundAddress));
    for (const std::string& name : moreNames) names.push_back(Normal_Name(name));
}

bool Request_Guard::Host_Is_Allowed(std::string_view host) const {
    Authority authority;
    if (!Read_Authority(host, authority)) return false;
    // The port is not compared here or below. A name, unlike an address, must still be in the list
    // even when bound to a wildcard.
    if (anyAddress && Is_Address_Literal(authority.host)) return true;
    return std::find(names.begin(), names.end(), authority.host) != names.end();
}

bool Request_Guard::Origin_Is_Own(std::string_view origin, std::string_view host) {
    const std::size_t mark = origin.find("://");
    // An origin without a scheme, such as "null", is never the server's own.
    if (mark == std::string_view::npos) return false;
    const std::string scheme = Lower(origin.substr(0, mark));
    const char* defaultPort = scheme == "http" ? "80" : scheme == "https" ? "443" : nullptr;
    Authority from;
    Authority to;
    if (defaultPort == nullptr || !Read_Authority(origin.substr(mark + 3), from) ||
        !Read_Authority(host, to)) {
        return false;
    }
    if (from.port.empty()) from.port = defaultPort;
    if (to.port.empty()) to.port = defaultPort;
    return from.host == to.host && from.port == to.port;
}

bool Request_Guard::Is_Json_Type(std::string_view contentType) {
    // Without a semicolon find gives npos and substr keeps the whole value. "Application/JSON ;
    // charset=utf-8" is cut, trimmed and lowered to "application/json".
    std::string_view type = contentType.substr(0, contentType.find(';'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.front())) type.remove_prefix(1);
    while (!type.empty() && blank(type.back())) type.remove_suffix(1);
    return Lower(type) == "application/json";
}
