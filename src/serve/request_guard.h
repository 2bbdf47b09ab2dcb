#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which requests come from this machine's own pages: the names the server answers to, so
// that a page of another site whose name resolves here (DNS rebinding) is refused, and the
// origin a page that posts must have.
class Request_Guard {
  public:
    // Answers to localhost, 127.0.0.1, [::1], the address served (any address written as
    // digits when that is a wildcard such as 0.0.0.0) and the further names, each without a
    // port and in any case.
    Request_Guard(const std::string& boundAddress, const std::vector<std::string>& moreNames);

    // Gives true when a Host header names this server: one of its names, with or without a
    // port.
    bool Host_Is_Allowed(std::string_view host) const;

    // Gives true when an Origin header is the origin of the page the request names in its
    // Host header: the same name and port (a missing port being the scheme's own).
    static bool Origin_Is_Own(std::string_view origin, std::string_view host);

    // Gives true when a Content-Type header is JSON's, whatever its parameters.
    static bool Is_Json_Type(std::string_view contentType);

  private:
    std::vector<std::string> names;
    // Bound to every address of the machine, so that a Host written as an address is one
    // of them.
    bool anyAddress = false;
};
