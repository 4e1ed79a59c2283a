#pragma once

#include <QString>

// Every text the coordinator shows or logs.
namespace patcher_texts
{

inline const QString record_missing = QStringLiteral("版本信息不存在，请刷入对应的Veltra环境！");
inline const QString query_failed_log = QStringLiteral("查询失败，缺少版本信息文件。");

inline QString record_unreadable(const QString &path, const QString &cause)
{
    return QStringLiteral("版本信息文件无法读取：%1（%2）").arg(path, cause);
}

} // namespace patcher_texts
