#pragma once

// Where the release files lie and the digests they must have. The maker's host and digests
// are not known to this project: the values below are placeholders under the reserved
// ".example" domain, to be replaced by the real ones before shipping.
namespace release_files
{

inline constexpr char download_host[] = "https://downloads.veltra.example";

inline constexpr char kordex_2_7_path[] =
    "/developer/common/Veltra_Patch/kordex_patch_linux/kordex_patch_2.7.zip";
inline constexpr char kordex_2_7_md5[] = "bcb96c701479c1c6f4759f545dbdacb4";

inline constexpr char kordex_2_8_path[] =
    "/developer/common/Veltra_Patch/kordex_patch_linux/kordex_patch_2.8.zip";
inline constexpr char kordex_2_8_md5[] = "b79db1417a9726ee0b394fe257f7fb11";

inline constexpr char board_program_1_3_path[] = "/developer/common/Veltra_Patch/elf/main_v1.3.elf";
inline constexpr char board_program_1_3_md5[] = "6caf776479df6dbc56f8011b19f146c9";

inline constexpr char board_program_1_4_path[] = "/developer/common/Veltra_Patch/elf/main_v1.4.elf";
inline constexpr char board_program_1_4_md5[] = "ccb2717e48122a394dd8b51e96e1b50e";

inline constexpr char source_template_path[] =
    "/developer/common/Veltra_Patch/deploy_code/v1.0/source_template.zip";
inline constexpr char source_template_md5[] = "97f2e768743c6b3fd109f5af79c2b0b8";

inline constexpr char ts_source_path[] =
    "/developer/common/Veltra_Patch/deploy_code/v1.0/ts_source.zip";
inline constexpr char ts_source_md5[] = "b3734c98ff41d765e237bb460efd2a8e";

inline constexpr char image_lumivo_1_3_path[] =
    "/developer/q560/q560_lumivo_sdcard_v1.3_kordex_v2.7.0.img.gz";
inline constexpr char image_lumivo_1_3_md5[] = "3007a154100f6e721e0206ab66917dd7";

inline constexpr char image_lumivo_1_4_path[] =
    "/developer/q560/q560_lumivo_sdcard_v1.4_kordex_v2.8.0.img.gz";
inline constexpr char image_lumivo_1_4_md5[] = "1e9e5b8210bdabbdaa86598dc79ce2dc";

inline constexpr char image_tinyscript_0_4_path[] =
    "/developer/q560/Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0.img.gz";
inline constexpr char image_tinyscript_0_4_md5[] = "e3be32cb34f3efe1f724468dca75c0b7";

inline constexpr char image_tinyscript_0_5_path[] =
    "/developer/q560/Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0.img.gz";
inline constexpr char image_tinyscript_0_5_md5[] = "9d80bd177af344232f799f83af2ec771";

} // namespace release_files
