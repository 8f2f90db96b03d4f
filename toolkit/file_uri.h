// Local files as URIs: what a file manager puts on the clipboard and what the desktop's
// application interface (org.freedesktop.Application.Open) carries.
#pragma once

#include <optional>
#include <string>

namespace sorvalen {

// "file://" and the absolute path, every byte outside the unreserved characters and "/"
// percent-encoded, so that any byte of a name (newline, invalid UTF-8) survives the trip.
std::string FileUriOf(const std::string& path);

// The local path a URI names: "file:///path", "file://localhost/path" or "file:/path", with the
// percent escapes decoded and a trailing "/" dropped (the root stays "/"). Nothing for any other
// scheme or host, for a query or fragment, a bad escape or an escaped NUL.
std::optional<std::string> LocalPathOfUri(const std::string& uri);

}  // namespace sorvalen
