/*
 * Tests settingsFolderFor(bin, user), which chooses where the settings file lives. It returns the
 * program's own folder only when that folder exists, can be written and has no kestrune.desktop in
 * ../share/applications. In every other case it returns the per-user folder, which the tests pass
 * as a plain string and never create.
 */
#include "qtprint.h"
#include "core/serial/portsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString kUser = QStringLiteral("/home/someone/.config/Kestrune/kestrune");

// <root>/bin, with the menu entry beside it when installed.
QString makeBin(const QTemporaryDir &root, bool installed)
{
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    if (installed) {
        QDir(root.path()).mkpath(QStringLiteral("share/applications"));
        // An empty file with this exact name is enough to mark the program as installed.
        QFile f(root.filePath(QStringLiteral("share/applications/kestrune.desktop")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    return root.filePath(QStringLiteral("bin"));
}
} // namespace

TEST(SettingsFolder, OwnFolderWhenWritableAndNotInstalled)
{
    QTemporaryDir root;
    const QString bin = makeBin(root, false);
    EXPECT_EQ(settingsFolderFor(bin, kUser), bin);
    // A menu entry of some other program beside it does not count.
    QDir(root.path()).mkpath(QStringLiteral("share/applications"));
    QFile other(root.filePath(QStringLiteral("share/applications/other.desktop")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    EXPECT_EQ(settingsFolderFor(bin, kUser), bin);
}

TEST(SettingsFolder, InstalledProgramKeepsSettingsPerUserEvenWhereItCouldWrite)
{
    QTemporaryDir root;
    EXPECT_EQ(settingsFolderFor(makeBin(root, true), kUser), kUser);
}

TEST(SettingsFolder, PerUserWhenTheFolderIsMissingOrUnknown)
{
    QTemporaryDir root;
    EXPECT_EQ(settingsFolderFor(root.filePath(QStringLiteral("gone")), kUser), kUser);
    // An empty program folder also falls back to the per-user folder.
    EXPECT_EQ(settingsFolderFor(QString(), kUser), kUser);
}

TEST(SettingsFolder, PerUserWhenTheFolderIsReadOnly)
{
    // Root ignores the permission bits, so the folder would still count as writable and the test
    // would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes a read-only folder";
    QTemporaryDir root;
    const QString bin = makeBin(root, false);
    ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(settingsFolderFor(bin, kUser), kUser);
    // Write permission is given back so QTemporaryDir can remove the folder.
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
