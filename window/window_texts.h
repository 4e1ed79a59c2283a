#pragma once

#include <QString>

// Every text the window shows or logs.
namespace window_texts
{

// The form's texts go through QCoreApplication::translate in this context.
inline constexpr char translation_context[] = "Form";
inline constexpr char window_title[] = "Veltra Patch V1.0";
inline constexpr char sdk_version_caption[] = "镜像版本：";
// Equal to the release table's keys, in its order.
inline constexpr const char *release_names[] = {
    "q560_lumivo_sdcard_v1.3_kordex_v2.7.0",
    "q560_lumivo_sdcard_v1.4_kordex_v2.8.0",
    "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0",
    "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0",
};
inline constexpr char veltra_dir_button[] = "Veltra目录";
inline constexpr char install_button[] = "一键刷入";
inline constexpr char inquire_button[] = "环境查询";

inline constexpr char busy_animation_file[] = "depoly_3.gif";
inline constexpr char window_icon_file[] = "./patch.ico";

inline const QString busy_title = QStringLiteral("正在刷入，请稍后...");
inline const QString information_title = QStringLiteral("提示");
inline const QString warning_title = QStringLiteral("警告");
inline const QString error_title = QStringLiteral("错误");

inline const QString choose_directory_first = QStringLiteral("请先选择Veltra目录！");
inline const QString directory_dialog_caption = QStringLiteral("请选择Veltra文件目录");
inline const QString directory_marker = QStringLiteral("Run.bin");
inline const QString wrong_directory = QStringLiteral("请选择正确的Veltra目录！");
inline const QString install_succeeded = QStringLiteral("Veltra环境刷入成功");
inline const QString record_not_object =
    QStringLiteral("版本信息格式错误，请重新刷入对应的Veltra环境！");
// Shown for a version member that is missing or null.
inline const QString absent_version = QStringLiteral("None");

inline QString release_not_supported(const QString &release_name)
{
    return QStringLiteral("不支持的镜像版本：") + release_name + QStringLiteral("，未开始刷入！");
}

// Rich text: the two versions in bold on two lines. The values go in unescaped.
inline QString version_display(const QString &sdk_version, const QString &kordex_version)
{
    return QStringLiteral("<div>SDK版本为: <b>") + sdk_version +
           QStringLiteral("</b><br>kordex版本为: <b>") + kordex_version +
           QStringLiteral("</b></div>");
}

inline constexpr char startup_log[] = "程序启动";
inline constexpr char startup_failed[] = "程序启动失败：";
inline constexpr char init_started_log[] = "界面开始初始化！";
inline constexpr char init_finished_log[] = "界面初始化成功！";
inline constexpr char connecting_log[] = "开始建立信号连接。。。";
inline constexpr char connected_log[] = "信号连接成功！";
inline constexpr char install_started_log[] = "SDK环境开始刷入";
inline constexpr char install_succeeded_log[] = "SDK环境刷入成功";
inline constexpr char closing_log[] = "软件关闭";

} // namespace window_texts
