// Opening, writing and putting in place the destination on Windows.
#include "program/destination.hpp"

#include "program/interruption.hpp"
#include "program/random_name.hpp"
#include "program/usable_name.hpp"
#include "program/windows/system_error.hpp"
#include "program/windows/wide_text.hpp"

#include <algorithm>
#include <io.h>
#include <optional>

namespace optswap {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long the new file waits for its place while another process has the
// destination open or is replacing it at the same moment, and the pause
// between two tries.
constexpr ULONGLONG kInUseWaitMs = 2000;
constexpr ULONGLONG kInUsePauseMs = 20;

// The part of name that names its folder, separator or drive included:
// what a new file's name in that folder starts with.
std::wstring folder_prefix_of(const std::wstring& name) {
    const std::size_t end = name.find_last_of(L"\\/:");
    return end == std::wstring::npos ? std::wstring() : name.substr(0, end + 1);
}

// The text a Windows call writes into a buffer: call(buffer, size) gives
// the length written, or, when the buffer is too small, the size it needs,
// or 0 on failure. Nothing on failure.
template <typename Call>
std::optional<std::wstring> text_written_by(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0)
            return std::nullopt;
        const bool fits = length < text.size();
        text.resize(length);  // written, or the size needed, its terminating null included
        if (fits)
            return text;
    }
}

// The full name of name: ReplaceFileW fails on a relative one on some
// systems. The name as it is where it has none.
std::wstring full_name_of(const std::wstring& name) {
    return text_written_by([&](wchar_t* buffer, DWORD size) {
               return GetFullPathNameW(name.c_str(), size, buffer, nullptr);
           })
        .value_or(name);
}

// The full name of the file existing, opened by name, leads to, links
// followed: the file replaced, beside which the new file is made, as on
// POSIX systems. The full form of name where the system cannot tell it.
std::wstring name_of_replaced_file(HANDLE existing, const std::wstring& name,
                                   decltype(&GetFinalPathNameByHandleW) final_name) {
    const std::optional<std::wstring> found = text_written_by([&](wchar_t* buffer, DWORD size) {
        return final_name(existing, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    return found ? *found : full_name_of(name);
}

// Errors of a file that another process has open, or is replacing at the
// same moment: they pass once it is done with it.
bool is_in_use_error(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// One file's volume and identifier, which no other file has while it
// exists; where the system has no such call, its volume and index. Of a
// file that wine was handed by its POSIX shell (standard output redirected
// there) it tells the identifier alone, the volume as 0: a volume unknown
// is taken to be the other's, as refusing the run is better than writing
// over its source.
bool same_file(HANDLE one, HANDLE other) {
    FILE_ID_INFO first_id, second_id;
    if (GetFileInformationByHandleEx(one, FileIdInfo, &first_id, sizeof first_id) &&
        GetFileInformationByHandleEx(other, FileIdInfo, &second_id, sizeof second_id))
        return (first_id.VolumeSerialNumber == second_id.VolumeSerialNumber || first_id.VolumeSerialNumber == 0 ||
                second_id.VolumeSerialNumber == 0) &&
               std::equal(std::begin(first_id.FileId.Identifier), std::end(first_id.FileId.Identifier),
                          std::begin(second_id.FileId.Identifier));
    BY_HANDLE_FILE_INFORMATION first, second;
    return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The attributes of an existing file on disk, or failed for one a result
// can never replace: a folder, or a file marked read-only (which opening it
// for writing refuses too, but for a privileged user on some systems).
Result read_replaceable_attributes(HANDLE file, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return failed_for_last_windows_error();
    attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Result::failed(EISDIR);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Result::failed(EACCES);
    return Result::done();
}

bool is_folder_name(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens name for writing as it is: its contents untouched, since an
// existing file is replaced, never written over.
HANDLE open_for_writing(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Destination::Destination(DestinationCalls calls) : calls_(calls) {}

Destination::~Destination() {
    discard();
    forget_interruption_cleanup(this);
}

Result Destination::open(const char* name, const SourceFile& source) {
    if (Result usable = check_usable_name(name); !usable)
        return usable;
    name_ = *wide_from_utf8(name);
    const HANDLE existing = open_for_writing(name_);
    if (existing != INVALID_HANDLE_VALUE)
        return open_existing(existing, source);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
        name_ = full_name_of(name_);
        return make_new_file();
    }
    if (error == ERROR_ACCESS_DENIED && is_folder_name(name_))
        return Result::failed(EISDIR);
    return failed_for_windows_error(error);
}

// Written as a device or pipe opened by its name is, through a handle of
// the destination's own, which commit closes: standard output's own stays
// open.
Result Destination::open_standard_output(const SourceFile& source) {
    const auto output = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (output == INVALID_HANDLE_VALUE)
        return Result::failed(EBADF);
    if (GetFileType(output) == FILE_TYPE_DISK && same_file(output, reinterpret_cast<HANDLE>(_get_osfhandle(source.fd()))))
        return Result::same_as_source();
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, output, process, &file_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        file_ = INVALID_HANDLE_VALUE;
        return failed_for_last_windows_error();
    }
    direct_ = true;
    return Result::done();
}

// A device or pipe is written through the handle just opened: opening a
// pipe again may find no instance free.
Result Destination::open_existing(HANDLE existing, const SourceFile& source) {
    file_ = existing;
    if (GetFileType(existing) != FILE_TYPE_DISK) {
        direct_ = true;
        return Result::done();
    }
    Result judged = read_replaceable_attributes(existing, replaced_attributes_);
    if (judged && same_file(existing, reinterpret_cast<HANDLE>(_get_osfhandle(source.fd()))))
        judged = Result::same_as_source();
    if (judged)
        name_ = name_of_replaced_file(existing, name_, calls_.final_name);
    CloseHandle(existing);
    file_ = INVALID_HANDLE_VALUE;
    if (!judged)
        return judged;
    replaces_ = true;
    return make_new_file();
}

// The interruption's cleanup removes the new file from the moment it is made.
Result Destination::make_new_file() {
    clean_up_on_interruption(remove_new_file_of, this);
    const std::wstring folder = folder_prefix_of(name_);
    return try_random_names<wchar_t>([&](const wchar_t* name) {
        const InterruptionDeferred deferred;
        std::wstring candidate = folder + name;
        file_ = calls_.create_file(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE)
            return failed_for_last_windows_error();
        new_name_ = std::move(candidate);
        return Result::done();
    });
}

bool Destination::write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file_, data, wanted, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

Result Destination::commit() {
    if (direct_)
        return close_file();
    if (!calls_.flush_file(file_)) {
        const Result flushed = failed_for_last_windows_error();
        discard();
        return flushed;
    }
    if (Result closed = close_file(); !closed) {
        discard();
        return closed;
    }
    return put_new_file_in_place();
}

// While another process has the destination open or is replacing it too,
// the new file tries again, up to a time, before the run reports the file in
// use. An interruption between two tries removes the new file.
Result Destination::put_new_file_in_place() {
    const ULONGLONG started = calls_.tick_count();
    DWORD error = ERROR_SUCCESS;
    while (!try_to_put_new_file_in_place(error)) {
        const ULONGLONG waited = calls_.tick_count() - started;
        if (!is_in_use_error(error) || waited >= kInUseWaitMs) {
            discard();
            return failed_for_windows_error(error);
        }
        calls_.sleep(static_cast<DWORD>(std::min(kInUsePauseMs, kInUseWaitMs - waited)));
    }
    keep_replaced_attributes();
    return Result::done();
}

// ReplaceFileW keeps the replaced file's attributes, security and creation
// time, where it works. Where it cannot (some network and FAT drives), a
// plain rename over it, written through to the disk, puts the new file in
// place, and the attributes (hidden, system and the like) are set again.
// On failure, error is the last call's. An interruption that came before
// ends the run instead, with the new file removed; once the new file has
// taken the name, the run finishes.
bool Destination::try_to_put_new_file_in_place(DWORD& error) {
    InterruptionDeferred deferred;
    if (deferred.interruption_waiting()) {
        error = ERROR_OPERATION_ABORTED;
        return false;
    }
    const bool put = (replaces_ && calls_.replace_file(name_.c_str(), new_name_.c_str(), nullptr,
                                                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
                     calls_.move_file(new_name_.c_str(), name_.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!put) {
        error = GetLastError();
        return false;
    }
    deferred.until_the_process_ends();
    new_name_.clear();
    return true;
}

void Destination::keep_replaced_attributes() const {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (replaces_ && (replaced_attributes_ & kKept) != 0)
        SetFileAttributesW(name_.c_str(), replaced_attributes_ & kKept);
}

Result Destination::close_file() {
    if (file_ == INVALID_HANDLE_VALUE)
        return Result::done();
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return calls_.close_file(file) ? Result::done() : failed_for_last_windows_error();
}

void Destination::discard() {
    [[maybe_unused]] const Result closed = close_file();
    const InterruptionDeferred deferred;
    remove_new_file();
}

void Destination::remove_new_file() {
    if (!new_name_.empty())
        calls_.delete_file(new_name_.c_str());
    new_name_.clear();
}

void Destination::remove_new_file_of(void* destination) {
    static_cast<Destination*>(destination)->remove_new_file();
}

}  // namespace optswap
