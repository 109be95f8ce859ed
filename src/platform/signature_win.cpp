/*
 * Asks Windows whether a file's Authenticode signature holds, then compares the signer's
 * certificate with one pinned thumbprint. Both are needed: WinVerifyTrust accepts any publisher
 * whose chain Windows trusts, and the thumbprint narrows that to a single certificate. The signer
 * is read from state that WinVerifyTrust keeps between its verify and close calls, so
 * signerProblem has to run between the two.
 */
#include "signature_win.h"

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <cctype>
#include <cstdio>

namespace veska::win {

namespace {

// Brings a thumbprint to the lower-case form signerProblem prints, so that a plain string
// comparison works: "AB:cd 01" becomes "abcd01". Any other character empties the result, which
// then fails the length check in authenticodeProblem.
std::string normalisedHex(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c != ' ' && c != ':')
            return {};
    }
    return out;
}

std::string describe(LONG status)
{
    switch (status) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return "it carries no signature";
    case TRUST_E_BAD_DIGEST:
        return "its content does not match its signature";
    case CERT_E_REVOKED:
        return "its signing certificate has been revoked";
    case CERT_E_EXPIRED:
        return "its signing certificate has expired";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
    case TRUST_E_EXPLICIT_DISTRUST:
        return "its signature does not lead to an authority Windows trusts";
    default: {
        char code[64];
        std::snprintf(code, sizeof code, "Windows did not accept its signature (0x%08lx)",
                      static_cast<unsigned long>(status));
        return code;
    }
    }
}

std::string signerProblem(HANDLE state, const std::string &pinned)
{
    // These pointers belong to the verification state: nothing is freed here, and none may be used
    // after the close call. Signer 0 is the primary one, and certificate 0 of its chain is the
    // signing certificate itself.
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT *leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!leaf || !leaf->pCert)
        return "its signer could not be read";
    BYTE hash[32];
    DWORD size = sizeof hash;
    if (!CertGetCertificateContextProperty(leaf->pCert, CERT_SHA256_HASH_PROP_ID, hash, &size) || size != sizeof hash)
        return "its signer could not be read";
    // Two digits a byte, with leading zeros kept, turn the 32 bytes into the 64 characters that
    // pinned has.
    std::string hex;
    for (BYTE b : hash) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
        hex += two;
    }
    if (hex != pinned)
        return "it is not signed by the publisher named in the installation settings";
    return {};
}

} // namespace

std::string authenticodeProblem(const std::wstring &path, const std::string &pinnedThumbprintHex)
{
    // A SHA-256 thumbprint is 64 hex digits. An empty setting or a 40-digit SHA-1 thumbprint stops
    // here, before Windows is asked.
    const std::string pinned = normalisedHex(pinnedThumbprintHex);
    if (pinned.size() != 64)
        return "no trusted publisher is set in the installation settings";

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // With this handle and WTD_UI_NONE the check runs without a dialog or a user to answer it.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const std::string problem = status == ERROR_SUCCESS ? signerProblem(data.hWVTStateData, pinned) : describe(status);

    // The close call releases the state the verify call stored in data, so it runs after a failure
    // too and must get the same structure.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return problem;
}

} // namespace veska::win
