#pragma once

// Windows only, plain Win32 and standard C++ (no Qt types), so that the
// cross compiler checks it on every build here.
#include <string>

namespace veska::win {

// Empty when `path` carries an Authenticode signature that Windows trusts
// (WinVerifyTrust, WINTRUST_ACTION_GENERIC_VERIFY_V2) and its signer's
// certificate has the SHA-256 thumbprint `pinnedThumbprintHex` (hex digits;
// blanks and colons ignored). Otherwise the reason, worded to end "The
// installer was not started because ...".
std::string authenticodeProblem(const std::wstring &path, const std::string &pinnedThumbprintHex);

} // namespace veska::win
