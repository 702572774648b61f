// Reads a program's own resources as Windows does and checks them against what the build put in:
// its version resource (the fixed version numbers and the FileVersion, ProductVersion and
// ProductName strings) and its application manifest (RT_MANIFEST 1, in one language only, asking
// for asInvoker, naming no supported OS and no code page).
//
//   resource_check PROGRAM VERSION PRODUCT_NAME
//
// Prints one line per fault and exits 1 when there is any, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int g_faults = 0;

void fault(const std::wstring& message) {
    std::fwprintf(stdout, L"%ls\n", message.c_str());
    ++g_faults;
}

// "1.2.3" into its numbers; false when it is not three numbers.
bool parseVersion(const std::wstring& text, unsigned (&parts)[3]) {
    return std::swscanf(text.c_str(), L"%u.%u.%u", &parts[0], &parts[1], &parts[2]) == 3;
}

std::wstring versionString(const std::vector<unsigned char>& info, const std::wstring& block,
                           const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring path = L"\\StringFileInfo\\" + block + L"\\" + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) {
        return L"";
    }
    // The length counts the terminating null.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

void checkVersion(const std::wstring& program, const std::wstring& version,
                  const std::wstring& productName) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) {
        fault(L"no version resource");
        return;
    }
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, info.data())) {
        fault(L"the version resource cannot be read");
        return;
    }

    unsigned expected[3] = {};
    if (!parseVersion(version, expected)) {
        fault(L"the expected version " + version + L" is not three numbers");
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        fault(L"no fixed version block");
    } else {
        auto fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        DWORD ms = MAKELONG(expected[1], expected[0]);
        DWORD ls = MAKELONG(0, expected[2]);
        if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls) {
            fault(L"the fixed file version is not " + version + L".0");
        }
        if (fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls) {
            fault(L"the fixed product version is not " + version + L".0");
        }
        if (fixed->dwFileType != VFT_APP) {
            fault(L"the file type is not an application's");
        }
    }

    // The strings' block is the one the translation table names first.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < 2 * sizeof(WORD)) {
        fault(L"no translation table");
        return;
    }
    auto translation = static_cast<const WORD*>(value);
    wchar_t block[9];
    std::swprintf(block, 9, L"%04x%04x", translation[0], translation[1]);

    struct Expected {
        const wchar_t* name;
        std::wstring value;
    };
    const Expected strings[] = {
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"ProductName", productName},
    };
    for (const Expected& string : strings) {
        std::wstring actual = versionString(info, block, string.name);
        if (actual != string.value) {
            fault(std::wstring(string.name) + L" is \"" + actual + L"\", not \"" + string.value +
                  L"\"");
        }
    }
    if (versionString(info, block, L"FileDescription").empty()) {
        fault(L"no FileDescription");
    }
}

BOOL CALLBACK addLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

void checkManifestText(const std::string& text, WORD language) {
    wchar_t where[32];
    std::swprintf(where, 32, L"the manifest (language %04x)", language);
    // The words as Windows reads them; a comment that names them is refused as well.
    if (text.find("\"asInvoker\"") == std::string::npos) {
        fault(std::wstring(where) + L" does not ask for asInvoker");
    }
    if (text.find("compatibility") != std::string::npos) {
        fault(std::wstring(where) + L" has a compatibility section: it names supported OSes");
    }
    if (text.find("activeCodePage") != std::string::npos) {
        fault(std::wstring(where) + L" sets the active code page");
    }
}

void checkManifest(const std::wstring& program) {
    HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr) {
        fault(program + L" cannot be opened as an image");
        return;
    }
    const wchar_t* manifestType = MAKEINTRESOURCEW(24);  // RT_MANIFEST
    const wchar_t* programManifest = MAKEINTRESOURCEW(1);
    std::vector<WORD> languages;
    EnumResourceLanguagesW(image, manifestType, programManifest, addLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    if (languages.empty()) {
        fault(L"no manifest (RT_MANIFEST 1)");
    } else if (languages.size() > 1) {
        // Two manifests of one program: which one Windows reads depends on the user's language.
        fault(L"the manifest is there in " + std::to_wstring(languages.size()) + L" languages");
    }
    for (WORD language : languages) {
        HRSRC found = FindResourceExW(image, manifestType, programManifest, language);
        HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (bytes == nullptr) {
            fault(L"the manifest cannot be read");
            continue;
        }
        checkManifestText(
            std::string(static_cast<const char*>(bytes), SizeofResource(image, found)), language);
    }
    FreeLibrary(image);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fwprintf(stderr, L"usage: resource_check PROGRAM VERSION PRODUCT_NAME\n");
        return 2;
    }
    checkVersion(argv[1], argv[2], argv[3]);
    checkManifest(argv[1]);
    if (g_faults == 0) {
        std::fwprintf(stdout, L"%ls: version %ls, manifest asInvoker\n", argv[1], argv[2]);
    }
    return g_faults == 0 ? 0 : 1;
}
