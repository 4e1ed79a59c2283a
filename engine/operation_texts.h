/*
 * Supplies the wording for the step operations: fixed progress lines, lines built around a path or
 * file name, printed notices and failure texts. The builders depend on their arguments alone and
 * return a new string, so they can be called in any order. Callers supply the cause of a failure,
 * which goes in unchanged after the last colon. Everything is inline, so several sources can
 * include the header and still share one copy of each constant.
 */
#pragma once

#include <string>

// Every text the step operations log, print or fail with.
namespace operation_texts
{

inline const std::string kordex_loading = "正在装载kordex环境...";
inline const std::string kordex_loaded = "kordex环境装载完成";

inline const std::string copy_started = "开始拷贝镜像...";
inline const std::string copy_finished = "镜像拷贝完成";

// Worded as already done, so it is true only after the directory has been emptied.
inline std::string board_dir_emptied(const std::string &dest_path)
{
    return "'" + dest_path + "' 已被清空";
}

// Announces a creation still to come; board_dir_created is its counterpart for afterwards.
inline std::string board_dir_missing(const std::string &dest_path)
{
    return "'" + dest_path + "' 不存在，将被创建";
}

inline std::string board_dir_created(const std::string &dest_path)
{
    return "'" + dest_path + "' 创建成功";
}

// Neither argument is quoted here: "a.elf" and "/boot" give "拷贝 a.elf 至 /boot".
inline std::string file_copied(const std::string &file_name, const std::string &dest_path)
{
    return "拷贝 " + file_name + " 至 " + dest_path;
}

inline const std::string deploy_init_started = "开始deploy code路径初始化";
inline const std::string deploy_loading = "正在装载deploy code...";
inline const std::string deploy_loaded = "deploy code装载完成。";

// Notices, printed on their own lines instead of logged.
inline std::string directory_removed_notice(const std::string &directory_path)
{
    return "Directory " + directory_path + " has been removed.";
}

// One wording covers both a missing path and a path that is something else, so the caller need not
// tell them apart.
inline std::string directory_kept_notice(const std::string &directory_path)
{
    return "Directory " + directory_path + " does not exist or is not a directory.";
}

// Failure texts: each names the path or member and the cause.
inline std::string archive_unopenable(const std::string &archive_path, const std::string &cause)
{
    return "Cannot open zip archive '" + archive_path + "': " + cause;
}

inline std::string member_unreadable(const std::string &member_name,
                                     const std::string &archive_path, const std::string &cause)
{
    return "Cannot read member '" + member_name + "' of zip archive '" + archive_path +
           "': " + cause;
}

inline std::string member_unwritable(const std::string &member_name, const std::string &path,
                                     const std::string &cause)
{
    return "Cannot extract member '" + member_name + "' to '" + path + "': " + cause;
}

// Takes no cause, because the reason is always the same and is part of the text.
inline std::string member_without_name(const std::string &member_name,
                                       const std::string &archive_path)
{
    return "Cannot extract member '" + member_name + "' of zip archive '" + archive_path +
           "': a file member whose name has no part left inside the target directory";
}

inline std::string tree_unremovable(const std::string &path, const std::string &cause)
{
    return "Cannot remove directory tree '" + path + "': " + cause;
}

// A fragment, not a sentence: lower case and without a full stop, so that it can be passed as
// `cause` and read on after the colon.
inline const std::string symbolic_link_cause = "it is a symbolic link";

inline std::string directory_uncreatable(const std::string &path, const std::string &cause)
{
    return "Cannot create directory '" + path + "': " + cause;
}

inline std::string file_uncopyable(const std::string &source, const std::string &destination,
                                   const std::string &cause)
{
    return "Cannot copy '" + source + "' to '" + destination + "': " + cause;
}

} // namespace operation_texts
