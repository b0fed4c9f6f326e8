#include <QtGlobal>

#ifdef Q_OS_WIN

#include "file_association_impl.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shlobj.h needs windows.h first.
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tmu::detail {

namespace {

    std::wstring classes_key(const QString &subkey)
    {
        return (QStringLiteral("Software\\Classes\\") + subkey).toStdWString();
    }

    // The default (unnamed) string value of HKCU\Software\Classes\<subkey>.
    std::optional<QString> read_default(const QString &subkey)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, classes_key(subkey).c_str(), 0, KEY_QUERY_VALUE, &key)
            != ERROR_SUCCESS)
            return std::nullopt;
        std::optional<QString> result;
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
            && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
            DWORD got = DWORD(buffer.size() * sizeof(wchar_t));
            if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &got)
                == ERROR_SUCCESS) {
                // The stored data may or may not carry its terminating NUL.
                buffer.resize(got / sizeof(wchar_t));
                while (!buffer.empty() && buffer.back() == L'\0')
                    buffer.pop_back();
                result = QString::fromStdWString(buffer);
            }
        }
        RegCloseKey(key);
        return result;
    }

    bool write_value(const QString &subkey, const wchar_t *name, const QString &value)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, classes_key(subkey).c_str(), 0, nullptr,
                REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
            return false;
        const std::wstring data = value.toStdWString();
        const DWORD bytes = DWORD((data.size() + 1) * sizeof(wchar_t));
        const bool ok
            = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()), bytes)
            == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

    bool write_default(const QString &subkey, const QString &value)
    {
        return write_value(subkey, nullptr, value);
    }

} // namespace

AssociationResult register_native(const FileAssociation &assoc)
{
    const QString exe = QDir::toNativeSeparators(assoc.executable);
    const QString command = QLatin1Char('"') + exe + QStringLiteral("\" \"%1\"");
    const auto command_key
        = [](const FileType &t) { return t.progid + QStringLiteral("\\shell\\open\\command"); };
    // A type added since the last start is registered then, so every command must be current.
    const bool current = std::all_of(assoc.types.begin(), assoc.types.end(),
        [&](const FileType &t) { return read_default(command_key(t)) == command; });
    if (current)
        return AssociationResult::Unchanged;

    bool ok = true;
    for (const FileType &t : assoc.types) {
        // Another program that owns the extension keeps it: the user chose it, or its
        // installer did. Our type is still offered under "Open with".
        const std::optional<QString> owner = read_default(t.ext);
        const bool ext_free = !owner || owner->isEmpty() || *owner == t.progid;
        // The command goes last: it is the marker that the rest of the type is in place.
        ok = (!ext_free || write_default(t.ext, t.progid))
            && write_value(t.ext + QStringLiteral("\\OpenWithProgids"),
                reinterpret_cast<const wchar_t *>(t.progid.utf16()), QString())
            && write_default(t.progid, t.type_name)
            && write_default(t.progid + QStringLiteral("\\DefaultIcon"), exe + QStringLiteral(",0"))
            && write_default(command_key(t), command);
        if (!ok)
            break;
    }
    // Something was written either way: the shell must look again.
    if (assoc.notify_changed)
        assoc.notify_changed();
    else
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok ? AssociationResult::Written : AssociationResult::Failed;
}

} // namespace tmu::detail

#endif // Q_OS_WIN
