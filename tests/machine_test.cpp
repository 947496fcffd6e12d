// The platform's registry, special folders and account on the posix backend.
#include <cstdlib>
#include <filesystem>

#include "platform/account.h"
#include "platform/posix/machine_record.h"
#include "platform/registry.h"
#include "platform/known_folders.h"
#include "test_support.h"

namespace {

// None of the key's parents is made beforehand, so the first write has to create the whole path.
const char* const kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";

// Keeps the registry in a folder under the scratch root and replaces the real account by a record,
// so results do not depend on who runs the tests. As it starts, the record is not an
// administrator.
class RegistryTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        // Root belongs to the base fixture, so its SetUp must have run first.
        posix::SetRegistryRoot((Root / "registry").string());
        posix::SetAccountRecord(&Account);
    }
    void TearDown() override {
        posix::SetRegistryRoot("");
        // The backend holds a pointer to the Account member, which must be withdrawn before the
        // fixture is destroyed.
        posix::SetAccountRecord(nullptr);
        TScratch::TearDown();
    }
    posix::TAccountRecord Account;
};

TEST_F(RegistryTest, ValuesReadBackByKeyAndNameInAnyCase) {
    TRegistry User(rrCurrentUser);
    ASSERT_TRUE(User.WriteString(kKey, "DisplayName", "Servidor Quorvex"));
    ASSERT_TRUE(User.WriteString(kKey, "Publisher", "SISTEMAS TORQUELAN \xC7"));
    // The largest 32-bit value, which a signed reading on the way would turn into -1.
    ASSERT_TRUE(User.WriteInteger(kKey, "EstimatedSize", 4294967295u));
    std::string Text;
    uint32_t Number = 0;
    EXPECT_TRUE(User.ReadString("SOFTWARE\\microsoft\\Windows\\CurrentVersion\\Uninstall\\quorvexserver",
                                "DISPLAYNAME", Text));
    EXPECT_EQ(Text, "Servidor Quorvex");
    EXPECT_TRUE(User.ReadString(kKey, "publisher", Text));
    EXPECT_EQ(Text, "SISTEMAS TORQUELAN \xC7");
    EXPECT_TRUE(User.ReadInteger(kKey, "EstimatedSize", Number));
    EXPECT_EQ(Number, 4294967295u);

    // A value holds one kind; the other reading finds nothing.
    EXPECT_FALSE(User.ReadString(kKey, "EstimatedSize", Text));
    // Writing under an existing name replaces the value together with its kind, so the integer is
    // gone afterwards.
    ASSERT_TRUE(User.WriteString(kKey, "EstimatedSize", "12"));
    EXPECT_FALSE(User.ReadInteger(kKey, "EstimatedSize", Number));
    EXPECT_TRUE(User.ReadString(kKey, "EstimatedSize", Text));
    EXPECT_EQ(Text, "12");

    // The two roots are apart.
    EXPECT_FALSE(TRegistry(rrLocalMachine).KeyExists(kKey));
    EXPECT_FALSE(User.ReadString(kKey, "Absent", Text));
    EXPECT_FALSE(User.ReadString("Software\\Absent", "DisplayName", Text));
}

TEST_F(RegistryTest, TheMachinesPartWantsAnAdministrator) {
    TRegistry Machine(rrLocalMachine);
    EXPECT_FALSE(Machine.WriteString(kKey, "DisplayName", "x"));
    EXPECT_FALSE(Machine.KeyExists(kKey));
    // Machine was constructed before this change, so the right to write is judged at each call and
    // not fixed on construction.
    Account.Administrator = true;
    EXPECT_TRUE(Machine.WriteString(kKey, "DisplayName", "x"));
    Account.Administrator = false;
    EXPECT_FALSE(Machine.DeleteKey(kKey));
    // The refused deletion left the key whole, and looking it up needs no administrator.
    EXPECT_TRUE(Machine.KeyExists(kKey));
    Account.Administrator = true;
    EXPECT_TRUE(Machine.DeleteKey(kKey));
    EXPECT_FALSE(Machine.KeyExists(kKey));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsValuesAndSparesAKeyWithSubkeys) {
    TRegistry User(rrCurrentUser);
    // Deleting a key that does not exist counts as success, so callers need not check first.
    EXPECT_TRUE(User.DeleteKey(kKey));  // absent already
    ASSERT_TRUE(User.WriteString(kKey, "DisplayName", "x"));
    // An empty name addresses the key's unnamed value, which must go with the key like a named
    // one.
    ASSERT_TRUE(User.WriteString(kKey, "", "the unnamed value"));
    EXPECT_TRUE(User.DeleteKey(kKey));
    EXPECT_FALSE(User.KeyExists(kKey));
    // Only the last part of the path is removed; the parents created by the write remain.
    EXPECT_TRUE(User.KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));

    ASSERT_TRUE(User.WriteString("Software\\A\\B", "v", "x"));
    // Deletion does not descend: A has the subkey B, so the call fails and both stay.
    EXPECT_FALSE(User.DeleteKey("Software\\A"));
    EXPECT_TRUE(User.KeyExists("Software\\A\\B"));
}

TEST_F(RegistryTest, NamesStayInsideTheirKey) {
    TRegistry User(rrCurrentUser);
    struct Case {
        const char* Key;
        const char* Name;
    };
    const Case Cases[] = {{"Software\\..\\..", "x"}, {"Software\\Q", "../../escaped"}, {"Software\\Q", "a/b"},
                          {"Software\\.", "."},      {"Software\\Q", "@"},           {"Software\\Q", "%40"}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Key) + " " + C.Name);
        // Each value is its own name, so reading back a different entry would show up in the
        // comparison.
        ASSERT_TRUE(User.WriteString(C.Key, C.Name, C.Name));
        std::string Text;
        EXPECT_TRUE(User.ReadString(C.Key, C.Name, Text));
        EXPECT_EQ(Text, C.Name);
    }
    std::string Unnamed;
    EXPECT_FALSE(User.ReadString("Software\\Q", "", Unnamed));  // "@" is a name of its own
    // Nothing was written outside the registry's folder.
    for (const auto& Entry : std::filesystem::directory_iterator(Root))
        EXPECT_TRUE(Entry.path().filename() == "registry" || Entry.path().filename() == "c") << Entry.path();
}

TEST(SpecialFolders, FollowTheDesktopsVariables) {
    // Copied into strings, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string SavedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::string SavedDirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    setenv("TMPDIR", "/var/tmp/qx/", 1);
    setenv("XDG_CONFIG_DIRS", "/etc/qxdg:/etc/other", 1);
    // Slashes become backslashes, no drive letter is added, and the closing slash is dropped.
    EXPECT_EQ(TemporaryFolder(), "\\var\\tmp\\qx");
    // Only the first folder of the colon-separated list is used: "/etc/qxdg" with "autostart"
    // added.
    EXPECT_EQ(CommonStartupFolder(), "\\etc\\qxdg\\autostart");
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_DIRS");
    // With the variables unset, both functions fall back on fixed folders.
    EXPECT_EQ(TemporaryFolder(), "\\tmp");
    EXPECT_EQ(CommonStartupFolder(), "\\etc\\xdg\\autostart");
    // The environment belongs to the whole process, so earlier values are put back for later
    // tests.
    if (!SavedTmp.empty()) setenv("TMPDIR", SavedTmp.c_str(), 1);
    if (!SavedDirs.empty()) setenv("XDG_CONFIG_DIRS", SavedDirs.c_str(), 1);
}

TEST(Account, RootIsTheAdministratorUnlessATestSaysOtherwise) {
    // With no record set, the answer follows the process's effective user id, so this holds for
    // root and for others.
    EXPECT_EQ(RunningAsAdministrator(), geteuid() == 0);
    EXPECT_FALSE(RunningAsLocalSystem());
    posix::TAccountRecord Service{true, true};
    // While the record is set it overrides the real account, whoever runs the test.
    posix::SetAccountRecord(&Service);
    EXPECT_TRUE(RunningAsAdministrator());
    EXPECT_TRUE(RunningAsLocalSystem());
    // Service is a local variable, so the backend must drop its pointer before the test returns.
    posix::SetAccountRecord(nullptr);
}

}  // namespace
