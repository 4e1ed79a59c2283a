/*
 * Unpacks a zip archive through libzip, one member after the other. An Extraction object holds the
 * open archive, the copy buffer and the directories known to exist. extract_member turns each
 * stored name into a path below the target, then either makes a directory or streams a file there.
 * Errors become exceptions, and the handle types close whatever is still open as the stack
 * unwinds.
 */
#include "zip_extractor.h"

#include "operation_texts.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Members are streamed through one buffer of this size, whatever their length.
constexpr size_t block_size = 256 * 1024;

// The archive is only read, so it is discarded rather than closed with zip_close, which exists to
// write changes back.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

// Drops the close result, so it serves only when an exception is already under way; close_member
// checks the result on the normal path.
struct MemberCloser {
    void operator()(zip_file_t *member) const { zip_fclose(member); }
};
using MemberHandle = std::unique_ptr<zip_file_t, MemberCloser>;

// Likewise for abandoned output: write_file_member releases the handle and checks fclose itself.
struct OutputCloser {
    void operator()(std::FILE *output) const { std::fclose(output); }
};
using OutputHandle = std::unique_ptr<std::FILE, OutputCloser>;

std::string libzip_error_text(int error_code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    // The text belongs to the error object, so it is copied before zip_error_fini frees it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

ArchiveHandle open_archive(const std::string &archive_path)
{
    int error_code = 0;
    // On failure there is no archive to ask for a text, so the cause comes back through
    // error_code.
    zip_t *archive = zip_open(archive_path.c_str(), ZIP_RDONLY, &error_code);
    if (!archive)
        throw std::runtime_error(
            operation_texts::archive_unopenable(archive_path, libzip_error_text(error_code)));
    return ArchiveHandle(archive);
}

// What is left of a stored name once its empty, "." and ".." parts are dropped.
fs::path contained_path(std::string_view stored_name)
{
    fs::path relative;
    size_t start = 0;
    // Parts are dropped, not resolved: "a/../b" yields "a", ".." and "b" and becomes a/b, not b.
    // For "lib/" the start reaches 4, the size, and the last part is empty.
    while (start <= stored_name.size()) {
        size_t end = stored_name.find('/', start);
        if (end == std::string_view::npos)
            end = stored_name.size();
        const std::string_view part = stored_name.substr(start, end - start);
        // Dropping empty parts also strips a leading "/": "/etc/x" becomes etc/x. An absolute path
        // would replace the target when appended to it.
        if (!part.empty() && part != "." && part != "..")
            relative /= std::string(part);
        start = end + 1;
    }
    return relative;
}

class Extraction
{
public:
    Extraction(const std::string &archive_path, const std::string &target_dir)
        : archive_path(archive_path), target_dir(target_dir), archive(open_archive(archive_path)),
          buffer(block_size)
    {
    }

    void extract_all()
    {
        const zip_int64_t member_count = zip_get_num_entries(archive.get(), 0);
        // When two members lead to the same file, the later one overwrites the earlier.
        for (zip_int64_t index = 0; index < member_count; ++index)
            extract_member(zip_uint64_t(index));
    }

private:
    void extract_member(zip_uint64_t index)
    {
        const char *stored_name = zip_get_name(archive.get(), index, 0);
        if (!stored_name)
            throw std::runtime_error(operation_texts::member_unreadable(
                "#" + std::to_string(index), archive_path, zip_strerror(archive.get())));
        const std::string member_name = stored_name;
        const fs::path relative = contained_path(member_name);
        // Asked of the stored name, because contained_path loses the final "/". The emptiness test
        // comes first, since back() on an empty string is undefined.
        const bool is_directory_member = !member_name.empty() && member_name.back() == '/';
        if (is_directory_member) {
            make_directories(member_name, below_target(relative));
            return;
        }
        // A file named ".." has no part left and would otherwise be written to the target
        // directory's own path.
        if (relative.empty())
            throw std::runtime_error(
                operation_texts::member_without_name(member_name, archive_path));
        write_file_member(index, member_name, below_target(relative));
    }

    fs::path below_target(const fs::path &relative) const
    {
        // Appending an empty path would add a trailing separator, so the target is returned as it
        // stands.
        return relative.empty() ? fs::path(target_dir) : fs::path(target_dir) / relative;
    }

    void make_directories(const std::string &member_name, const fs::path &directory)
    {
        if (directory.empty() || known_directories.count(directory.native()) != 0)
            return;
        std::error_code error;
        fs::create_directories(directory, error);
        if (error)
            throw std::runtime_error(operation_texts::member_unwritable(
                member_name, directory.string(), error.message()));
        remember_directory(directory);
    }

    // `directory` and its parents stand as directories now. The extraction never removes one
    // and a file member never replaces one (its open fails), so they stay directories.
    void remember_directory(fs::path directory)
    {
        // Stops at the first directory already known, since its parents were recorded with it.
        // After out/a/b the set also holds out/a and out; out/a/c then adds itself and stops at
        // out/a.
        while (!directory.empty() && known_directories.insert(directory.native()).second) {
            fs::path parent = directory.parent_path();
            // A root directory is its own parent, so the climb ends there.
            if (parent == directory)
                return;
            directory = std::move(parent);
        }
    }

    void write_file_member(zip_uint64_t index, const std::string &member_name,
                           const fs::path &destination)
    {
        // Opened before anything is made on disk: a member that cannot be opened, such as an
        // encrypted one, leaves an existing file untouched.
        MemberHandle member(zip_fopen_index(archive.get(), index, 0));
        if (!member)
            throw std::runtime_error(operation_texts::member_unreadable(
                member_name, archive_path, zip_strerror(archive.get())));
        // An archive may hold lib/x without a member for lib/, so the parent is made here.
        if (destination.has_parent_path())
            make_directories(member_name, destination.parent_path());
        OutputHandle output(std::fopen(destination.c_str(), "wb"));
        if (!output)
            throw_unwritable(member_name, destination);
        copy_member(member.get(), member_name, output.get(), destination);
        close_member(std::move(member), member_name);
        // fclose writes out what is still buffered, so a full disk may show only now. The handle
        // is released first, or its closer would close the file twice.
        if (std::fclose(output.release()) != 0)
            throw_unwritable(member_name, destination);
    }

    void copy_member(zip_file_t *member, const std::string &member_name, std::FILE *output,
                     const fs::path &destination)
    {
        for (;;) {
            const zip_int64_t read = zip_fread(member, buffer.data(), buffer.size());
            if (read < 0)
                throw std::runtime_error(operation_texts::member_unreadable(
                    member_name, archive_path, zip_file_strerror(member)));
            // Zero marks the member's end; an empty member gets here on its first read and leaves
            // an empty file.
            if (read == 0)
                return;
            if (std::fwrite(buffer.data(), 1, size_t(read), output) != size_t(read))
                throw_unwritable(member_name, destination);
        }
    }

    void close_member(MemberHandle member, const std::string &member_name) const
    {
        // The close frees the member, so the text is built from the returned code instead of from
        // the member.
        const int error_code = zip_fclose(member.release());
        if (error_code != 0)
            throw std::runtime_error(operation_texts::member_unreadable(
                member_name, archive_path, libzip_error_text(error_code)));
    }

    // Reads errno, so it has to be called right after the failing call, before another one can
    // change it.
    [[noreturn]] static void throw_unwritable(const std::string &member_name,
                                              const fs::path &destination)
    {
        throw std::runtime_error(operation_texts::member_unwritable(
            member_name, destination.string(), std::strerror(errno)));
    }

    const std::string archive_path;
    const std::string target_dir;
    ArchiveHandle archive;
    std::vector<char> buffer;
    // Directories made or found standing by this extraction, so members that share one ask
    // the file system for it only once.
    std::unordered_set<std::string> known_directories;
};

} // namespace

void extract_zip_archive(const std::string &archive_path, const std::string &target_dir)
{
    Extraction(archive_path, target_dir).extract_all();
}
