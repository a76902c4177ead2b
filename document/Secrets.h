// Secrets in values that leave the machine: the password parts of
// connection strings, masked in every view of a plan, the report and the
// log. The document and its twin stay exact: they are the archive.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace doc {

// What a masked password is written as.
constexpr char kMask[] = "*****";

// value with the password parts of a connection string replaced by kMask:
// "user/password@db", "Password=" or "Pwd=" in a "key=value;" list (the
// key in any case), "scheme://user:password@host", and "password=" in a
// query string. A value without any is returned as it is.
std::string MaskSecrets(std::string_view value);

// The old and the new value of an attribute, masked. Two values whose
// masks are alike but that differ each get a short digest of the value
// after the mask (" #1a2b3c"), so that the change still shows.
std::pair<std::string, std::string> MaskedChange(std::string_view from,
                                                 std::string_view to);

}  // namespace doc
