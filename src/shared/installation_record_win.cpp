// Read with the profile functions: the installer writes the record with them (NSIS WriteINIStr),
// so the file is read in whatever encoding they chose for it.
#include "shared/installation_record.h"

#include <windows.h>

#include <vector>

namespace bathsrv {

namespace {

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring result(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), result.data(), length);
    return result;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

// "C:\..." or "\\server\share\...": a folder that does not depend on the working folder.
bool isAbsolute(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 3 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

}  // namespace

std::string recordedDataFolder(const std::string& programFolder)
{
    std::wstring record = wide(programFolder);
    if (record.empty())
        return {};
    if (record.back() != L'\\' && record.back() != L'/')
        record += L'\\';
    record += wide(kInstallationRecordFile);
    if (GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    std::vector<wchar_t> value(MAX_PATH * 4, L'\0');
    const DWORD length = GetPrivateProfileStringW(L"bathsrv", L"DataFolder", L"", value.data(), DWORD(value.size()),
                                                  record.c_str());
    std::wstring folder(value.data(), length);
    if (!isAbsolute(folder))
        return {};
    // "C:\" stays as it is; "C:\data\" loses its separator.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return utf8(folder);
}

}  // namespace bathsrv
