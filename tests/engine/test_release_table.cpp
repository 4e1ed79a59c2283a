/*
 * Checks how a release name is split into an image version and a kordex version, and checks the
 * built-in table of releases with their download steps. The table tests each ask
 * builtin_release_table() for the table and go through names() and find(). Release names, step
 * order, operations and URL paths are spelled out here, so a change to the table needs the same
 * change in these expectations. Digests are not spelled out: their form is checked, and that they
 * agree wherever the same path is used again.
 */
#include "release_table.h"

#include <QRegularExpression>
#include <QtTest>

#include <map>

class TestReleaseTable : public QObject
{
    Q_OBJECT

private slots:
    void derive_versions_data();
    void derive_versions();
    void name_without_separator_has_no_kordex_version();
    void releases_in_table_order();
    void steps_of_every_release_data();
    void steps_of_every_release();
    void every_url_is_https_on_one_host();
    void shared_paths_share_digests();
    void lookup_is_by_exact_name_data();
    void lookup_is_by_exact_name();
};

// The text after the last underscore is the kordex version. Of what is left, the last field is
// dropped if there is still an underscore, and the rest is the image version. So
// q560_lumivo_sdcard_v1.3_kordex_v2.7.0 gives v2.7.0, loses "kordex" and leaves
// q560_lumivo_sdcard_v1.3.
void TestReleaseTable::derive_versions_data()
{
    QTest::addColumn<QString>("release_name");
    QTest::addColumn<QString>("sdk_img_version");
    QTest::addColumn<QString>("kordex_version");

    QTest::newRow("release 1") << "q560_lumivo_sdcard_v1.3_kordex_v2.7.0"
                               << "q560_lumivo_sdcard_v1.3"
                               << "v2.7.0";
    QTest::newRow("release 2") << "q560_lumivo_sdcard_v1.4_kordex_v2.8.0"
                               << "q560_lumivo_sdcard_v1.4"
                               << "v2.8.0";
    // The hyphen does not separate fields, and "sdk" in the middle survives because the cut is
    // made by position from the end.
    QTest::newRow("release 3") << "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0"
                               << "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3"
                               << "v2.7.0";
    QTest::newRow("release 4") << "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0"
                               << "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4"
                               << "v2.8.0";
    // After v9 is taken off no underscore is left, so nothing more is dropped and "image" stays
    // whole.
    QTest::newRow("one separator") << "image_v9"
                                   << "image"
                                   << "v9";
    QTest::newRow("three fields") << "a_b_c"
                                  << "a"
                                  << "c";
    // The dropped field is not compared with "kordex"; "sdk" goes just the same.
    QTest::newRow("whatever field stands there is dropped") << "img_sdk_v1"
                                                            << "img"
                                                            << "v1";
    // Taking off v2 leaves "img_v1_", whose last field is empty; that empty field is the one
    // dropped, so v1 stays in the image version.
    QTest::newRow("adjacent separators drop the empty field") << "img_v1__v2"
                                                              << "img_v1"
                                                              << "v2";
    // The separator is there, so the kordex version is present but empty, which differs from a
    // name that has no separator at all.
    QTest::newRow("trailing separator") << "img_kordex_"
                                        << "img"
                                        << "";
    QTest::newRow("only separator first") << "_v2"
                                          << ""
                                          << "v2";
    QTest::newRow("only a separator") << "_"
                                      << ""
                                      << "";
    QTest::newRow("non-ASCII fields") << "镜像_版本_v1"
                                      << "镜像"
                                      << "v1";
}

void TestReleaseTable::derive_versions()
{
    QFETCH(QString, release_name);
    QFETCH(QString, sdk_img_version);
    QFETCH(QString, kordex_version);

    // The leading :: is needed: inside this class the plain name means the test slot, which takes
    // no arguments.
    const ReleaseVersions versions = ::derive_versions(release_name);
    QCOMPARE(versions.sdk_img_version, sdk_img_version);
    QVERIFY(versions.kordex_version.has_value());
    QCOMPARE(*versions.kordex_version, kordex_version);
}

// Without an underscore the kordex version is absent, not an empty string, and the same goes for
// an empty name. Callers can therefore tell a name that doesn't split from one that ends in a
// separator.
void TestReleaseTable::name_without_separator_has_no_kordex_version()
{
    const ReleaseVersions versions = ::derive_versions(QStringLiteral("q560"));
    QVERIFY(!versions.kordex_version.has_value());
    QVERIFY(!::derive_versions(QString()).kordex_version.has_value());
}

void TestReleaseTable::releases_in_table_order()
{
    const ReleaseTable table = builtin_release_table();
    const QStringList expected_names{
        "q560_lumivo_sdcard_v1.3_kordex_v2.7.0",
        "q560_lumivo_sdcard_v1.4_kordex_v2.8.0",
        "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0",
        "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0",
    };
    // Checked before the step counts, since the loop below dereferences the result of find() and
    // relies on these names being in the table.
    QCOMPARE(table.names(), expected_names);

    // The sdcard releases have one step more than the tinyscript ones, the copy of an elf file.
    // The counts add up to 14, the total that shared_paths_share_digests expects.
    const std::vector<size_t> expected_step_counts{4, 4, 3, 3};
    for (int index = 0; index < expected_names.size(); ++index)
        QCOMPARE(table.find(expected_names[index])->size(), expected_step_counts[size_t(index)]);
}

namespace
{

// One step as the test compares it: its URL path, a blank and its operation.
QString step_line(const char *path, const char *op)
{
    return QString::fromLatin1(path) + " " + QString::fromLatin1(op);
}

} // namespace

// In each row the kordex archive comes first and the image last, with the deploy code just before
// the image. The archive's name carries two parts of the version, so v2.7.0 goes with
// kordex_patch_2.7.zip.
void TestReleaseTable::steps_of_every_release_data()
{
    QTest::addColumn<QString>("release_name");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("release 1") << "q560_lumivo_sdcard_v1.3_kordex_v2.7.0"
                               << QStringList{
                                      step_line("/developer/common/Veltra_Patch/kordex_patch_linux/"
                                                "kordex_patch_2.7.zip",
                                                "unzip_kx"),
                                      step_line("/developer/common/Veltra_Patch/elf/main_v1.3.elf",
                                                "copy"),
                                      step_line("/developer/common/Veltra_Patch/deploy_code/v1.0/"
                                                "source_template.zip",
                                                "unzip_code"),
                                      step_line("/developer/q560/"
                                                "q560_lumivo_sdcard_v1.3_kordex_v2.7.0.img.gz",
                                                "copy"),
                                  };
    QTest::newRow("release 2") << "q560_lumivo_sdcard_v1.4_kordex_v2.8.0"
                               << QStringList{
                                      step_line("/developer/common/Veltra_Patch/kordex_patch_linux/"
                                                "kordex_patch_2.8.zip",
                                                "unzip_kx"),
                                      step_line("/developer/common/Veltra_Patch/elf/main_v1.4.elf",
                                                "copy"),
                                      step_line("/developer/common/Veltra_Patch/deploy_code/v1.0/"
                                                "source_template.zip",
                                                "unzip_code"),
                                      step_line("/developer/q560/"
                                                "q560_lumivo_sdcard_v1.4_kordex_v2.8.0.img.gz",
                                                "copy"),
                                  };
    // Shares its kordex archive with release 1 but unpacks ts_source.zip where the sdcard releases
    // unpack source_template.zip.
    QTest::newRow("release 3")
        << "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0"
        << QStringList{
               step_line("/developer/common/Veltra_Patch/kordex_patch_linux/kordex_patch_2.7.zip",
                         "unzip_kx"),
               step_line("/developer/common/Veltra_Patch/deploy_code/v1.0/ts_source.zip",
                         "unzip_code"),
               step_line(
                   "/developer/q560/Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0.img.gz",
                   "copy"),
           };
    QTest::newRow("release 4")
        << "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0"
        << QStringList{
               step_line("/developer/common/Veltra_Patch/kordex_patch_linux/kordex_patch_2.8.zip",
                         "unzip_kx"),
               step_line("/developer/common/Veltra_Patch/deploy_code/v1.0/ts_source.zip",
                         "unzip_code"),
               step_line(
                   "/developer/q560/Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0.img.gz",
                   "copy"),
           };
}

// Each step as its URL path and operation, in the table's order.
void TestReleaseTable::steps_of_every_release()
{
    QFETCH(QString, release_name);
    QFETCH(QStringList, steps);

    // Kept in a variable so that the table outlives the pointer that find() returns and the loop
    // over its steps.
    const ReleaseTable table = builtin_release_table();
    const StepList *found = table.find(release_name);
    QVERIFY(found);
    QStringList actual;
    // Scheme and host are left out and are checked in every_url_is_https_on_one_host. Comparing
    // the whole list afterwards catches a missing, added or swapped step.
    for (const PatchStep &step : *found)
        actual << QUrl(step.url).path() + " " + step.op;
    QCOMPARE(actual, steps);
}

void TestReleaseTable::every_url_is_https_on_one_host()
{
    const ReleaseTable table = builtin_release_table();
    // An MD5 digest is 16 bytes, hence 32 hexadecimal digits; upper-case digits are refused.
    const QRegularExpression lowercase_digest(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> hosts;
    for (const QString &name : table.names()) {
        // The names come from the table itself, so find() has an entry for each. The check that
        // follows reads the last step and so needs a list that isn't empty.
        const StepList &steps = *table.find(name);
        // The image of every release is named after the release.
        QCOMPARE(QUrl(steps.back().url).path(), "/developer/q560/" + name + ".img.gz");
        for (const PatchStep &step : steps) {
            const QUrl url(step.url);
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            // QUrl returns -1 when the URL names no port, so even an explicit :443 would fail.
            QCOMPARE(url.port(), -1);
            QVERIFY(!url.hasQuery() && !url.hasFragment());
            QVERIFY2(lowercase_digest.match(step.md5).hasMatch(), qPrintable(step.md5));
            hosts << url.host();
        }
    }
    QCOMPARE(hosts.size(), 1);
}

// The same path must carry the same digest in every release that uses it. The final counts add the
// reverse: as many digests as paths means that no two different paths share one.
void TestReleaseTable::shared_paths_share_digests()
{
    const ReleaseTable table = builtin_release_table();
    std::map<QString, QString> digest_of_path;
    QSet<QString> digests;
    int step_total = 0;
    for (const QString &name : table.names()) {
        for (const PatchStep &step : *table.find(name)) {
            ++step_total;
            const QString path = QUrl(step.url).path();
            // The first time a path turns up there is nothing to compare, so its digest is just
            // recorded for later steps.
            const auto known = digest_of_path.find(path);
            if (known != digest_of_path.end())
                QCOMPARE(step.md5, known->second);
            digest_of_path[path] = step.md5;
            digests << step.md5;
        }
    }
    // Four files are used twice: the two kordex archives, source_template.zip and ts_source.zip.
    // That makes 14 steps but 14 - 4 = 10 distinct paths.
    QCOMPARE(step_total, 14);
    QCOMPARE(digest_of_path.size(), size_t(10));
    QCOMPARE(digests.size(), 10);
}

// A lookup must neither fold case, trim blanks nor accept part of a name. The prefix row is the
// image version derived from release 1, which must not work as a key.
void TestReleaseTable::lookup_is_by_exact_name_data()
{
    QTest::addColumn<QString>("release_name");
    QTest::newRow("other case") << "Q560_lumivo_sdcard_v1.3_kordex_v2.7.0";
    QTest::newRow("leading blank") << " q560_lumivo_sdcard_v1.3_kordex_v2.7.0";
    QTest::newRow("trailing blank") << "q560_lumivo_sdcard_v1.3_kordex_v2.7.0 ";
    QTest::newRow("prefix of a name") << "q560_lumivo_sdcard_v1.3";
    QTest::newRow("empty") << "";
}

void TestReleaseTable::lookup_is_by_exact_name()
{
    QFETCH(QString, release_name);
    // The temporary table lives until the end of the full expression, and the pointer is only
    // compared with null, so no variable is needed here.
    QVERIFY(builtin_release_table().find(release_name) == nullptr);
}

QTEST_GUILESS_MAIN(TestReleaseTable)
#include "test_release_table.moc"
