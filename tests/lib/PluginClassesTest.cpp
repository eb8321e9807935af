// The class registry of plug-in libraries with real libraries built by the
// tests' build: the server-interface library and two small ones.

#include "lib/PluginClasses.h"
#include "../plugins/OtherPlugin.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Registry.h"
#include "servintf/ServIntfTest.h"
#include "support/RegistrySandbox.h"
#include "transport/ServIntfInterfaces.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace cu;
using namespace cu::servintf;

namespace {

const fs::path PluginDir = fs::path(CU_BINARY_DIR) / "plugins";

// Each test registers its own copies: the registry is process-wide and
// the last registration wins.
class KsComObjTest : public ::testing::Test {
protected:
    // The name may contain folders, which are created first. copy_file throws when the target
    // exists, so a test has to use a new name for each copy. The returned path is what the tests
    // compare with the one the registry recorded.
    std::string Copy(const char* plugin, const std::string& as) {
        // Written with the system's separator, as the registry records it.
        const fs::path to = Dir.Path() / fs::path(as).make_preferred();
        fs::create_directories(to.parent_path());
        fs::copy_file(PluginDir / plugin, to);
        return to.string();
    }
    test::TempDir Dir;
};

// The journal's text tells which library made the object, since otherlib.dll answers "other
// library\n". The checks are EXPECT because gtest's ASSERT macros work only in functions returning
// void.
std::string JournalText(const TComPtr<IUnknown>& object) {
    TComPtr<IServIntfJournal> journal = object.As<IServIntfJournal>();
    EXPECT_TRUE(journal);
    TBStr text;
    EXPECT_EQ(journal->GetText(text.Put()), S_OK);
    return text.Utf8();
}

// Returning a fixed text when nothing is thrown turns an absent error into an ordinary mismatch in
// the caller's comparison. Exceptions not derived from Exception pass through and fail the test by
// themselves.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no error)";
}

// This part stands between the error's own text and the library path; the line with the class
// follows the path.
const std::string Extension = "\r\rОшибка при создании COM-объекта:\rБиблиотека: ";

TEST_F(KsComObjTest, NamesResolveInAnyLetterCaseAndOnlyClassesAreRegistered) {
    // The unusual ending shows that a library named explicitly is loaded whatever its extension.
    const std::string lib = Copy("servintf.dll", "servintf.dll.!!!");
    RegisterTypeLibClasses(lib);
    RegisterTypeLibClasses(lib); // twice changes nothing
    for (const char* name :
         {"SERVINTFLib.TransactEngine", "servintflib.transactengine", "SeRvIntfLib.TRANSACTengine"})
        EXPECT_EQ(ClassNameToGUID(name), CLASS_TransactEngine) << name;
    std::string file;
    ASSERT_TRUE(FindClassLibrary(CLASS_ORBProvider, file));
    EXPECT_EQ(file, lib);
    // Interfaces of the description are not classes.
    EXPECT_EQ(ErrorOf([] { ClassNameToGUID("SERVINTFLib.IORBProvider"); }),
              "Класс SERVINTFLib.IORBProvider не зарегистрирован.");
    EXPECT_FALSE(FindClassLibrary(IORBProvider::IID, file));
    // The variable still held the path from the successful search above, so a failed search must
    // clear it.
    EXPECT_EQ(file, "");
    TComPtr<IUnknown> orb = CreateComObjectByName("servintflib.orbprovider");
    // One object answers for several interfaces, and As gives an empty pointer for one it does not
    // support.
    EXPECT_TRUE(orb.As<IORBProvider>());
    EXPECT_TRUE(orb.As<IORBSSLSettings>());
    EXPECT_FALSE(orb.As<ITransactEngine>());
}

TEST_F(KsComObjTest, SecondLibraryWithTheSameClassGUIDWins) {
    RegisterTypeLibClasses(Copy("servintf.dll", "a/servintf.dll"));
    // Checked before the second registration, so that the change of text further down can only
    // come from it.
    EXPECT_NE(JournalText(CreateComObjectByName(JournalClassName)), "other library\n");
    const std::string other = Copy("otherlib.dll", "b/otherlib.dll");
    RegisterTypeLibClasses(other);
    std::string file;
    ASSERT_TRUE(FindClassLibrary(CLASS_Journal, file));
    EXPECT_EQ(file, other);
    // Both names lead to the one GUID, now served by the second file.
    EXPECT_EQ(JournalText(CreateComObjectByName(JournalClassName)), "other library\n");
    // This name comes from the second library's description, while JournalClassName worked before
    // that library was registered.
    EXPECT_EQ(JournalText(CreateComObjectByName("OTHERLIB.JOURNAL")), "other library\n");
}

TEST_F(KsComObjTest, FailuresCarryTheirMessages) {
    const GUID unknown = MakeGUID("{C246FAE5-CA09-4146-97FA-4A7A53C6267C}");
    const std::string missing = (Dir.Path() / "missing.dll").string();
    const std::string bare = Copy("bare.dll", "bare.dll");
    const std::string text = (Dir.Path() / "notes.ocx").string();
    std::ofstream(text) << "not a library";
    const std::string creation = "\rКласс: {C246FAE5-CA09-4146-97FA-4A7A53C6267C}";

    EXPECT_EQ(ErrorOf([] { ClassNameToGUID("NoLib.NoClass"); }),
              "Класс NoLib.NoClass не зарегистрирован.");
    EXPECT_EQ(ErrorOf([&] { CreateComObjectEx(unknown); }),
              "Класс {C246FAE5-CA09-4146-97FA-4A7A53C6267C} не зарегистрирован.");
    // The loader's own text for a missing file, naming it, then the three lines.
    const std::string noFile = ErrorOf([&] { CreateComObjectFromLib(unknown, missing); });
    EXPECT_TRUE(noFile.starts_with(missing + ": ")) << noFile;
    ASSERT_TRUE(noFile.ends_with(Extension + missing + creation)) << noFile;
    // What remains after cutting off the known tail is the path, ": " and the loader's words.
    // Their wording depends on the system, so only their presence is checked: the rest must be
    // longer than the path plus two characters.
    const size_t loaderText = noFile.size() - (Extension + missing + creation).size();
    EXPECT_GT(loaderText, missing.size() + 2) << noFile;
    // This file does load, but offers no factory for the class, so the first line differs from
    // that of a file that is absent.
    EXPECT_EQ(ErrorOf([&] { CreateComObjectFromLib(unknown, bare); }),
              "Не найдена подходящая class factory. Возможно, класс неправильно "
              "зарегистрирован" +
                  Extension + bare + creation);
    // A library without a self-description, and a file that is no library.
    EXPECT_EQ(ErrorOf([&] { RegisterTypeLibClasses(bare); }), "Error loading type library/DLL");
    try {
        LoadTypeLibrary(text);
        FAIL() << "a text file was taken for a library";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, TYPE_E_CANTLOADLIBRARY);
        EXPECT_NE(e.Message.find("notes.ocx"), std::string::npos) << e.Message;
    }
}

TEST_F(KsComObjTest, FolderMasksRegisterMatchingFilesOnly) {
    // The upper-case extension must still match "*.ocx". The bare.dll beside it has no type
    // description and would be refused by RegisterTypeLibClasses, so the mask has to pass it by.
    const std::string lib = Copy("otherlib.dll", "libs/Other.OCX");
    Copy("bare.dll", "libs/bare.dll");
    RegisterTypeLibFolder((Dir.Path() / "libs").string(),
                          "*.xyz"); // nothing matches: nothing happens
    // A folder that does not exist is treated like one without matches: no exception is expected.
    RegisterTypeLibFolder((Dir.Path() / "nowhere").string(), "*.ocx");
    // The trailing slash must not end up doubled in the recorded path, which is compared with lib
    // below.
    RegisterTypeLibFolder((Dir.Path() / "libs").string() + "/", "*.ocx");
    std::string file;
    ASSERT_TRUE(FindClassLibrary(CLASS_Journal, file));
    EXPECT_EQ(file, lib);

    // An empty folder means the current one; the file is recorded with it.
    const std::string again = Copy("servintf.dll", "cwd/sub/ServIntf.ocx");
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process. It is put back before the next ASSERT,
    // because a failed ASSERT leaves the test at once and later tests would then run in the wrong
    // place.
    fs::current_path(Dir.Path() / "cwd");
    // The mask itself may name a subfolder, written with a backslash on any system.
    RegisterTypeLibFolder("", "sub\\*.ocx");
    fs::current_path(previous);
    ASSERT_TRUE(FindClassLibrary(CLASS_Journal, file));
    EXPECT_EQ(file, again);
    EXPECT_TRUE(CreateComObjectEx(CLASS_Journal).As<IServIntfJournal>());
}

// A program folder named in Cyrillic: the library found there is recorded
// under the name the system gives it and loads from it.
TEST_F(KsComObjTest, FolderNamedInCyrillic) {
    const std::string folder = JoinPath(PathText(Dir.Path()), "Элементы клиента");
    ForceDirectories(folder);
    const std::string lib = JoinPath(folder, "Журнал.ocx");
    fs::copy_file(PluginDir / "otherlib.dll", PathOf(lib));
    RegisterTypeLibFolder(folder, "*.ocx");
    std::string file;
    ASSERT_TRUE(FindClassLibrary(CLASS_Journal, file));
    EXPECT_EQ(file, lib);
    EXPECT_TRUE(CreateComObjectEx(CLASS_Journal));
}

TEST_F(KsComObjTest, UnrecordedClassComesFromTheMachineRegistration) {
    test::RegistrySandbox sandbox;
    // No type description lists this class, so registering a library does not make it known; the
    // machine registry is the only way to find its file.
    const GUID id = test::CLASS_OtherUndescribed;
    const std::string key = "\\Software\\Classes\\CLSID\\" + GUIDToString(id) + "\\InprocServer32";
    const std::string unregistered = "Класс " + GUIDToString(id) + " не зарегистрирован.";
    // Failing here first proves that the later success comes from the registry key written in
    // between.
    EXPECT_EQ(ErrorOf([&] { CreateComObjectEx(id); }), unregistered);

    TRegistry reg;
    reg.SetRootKey(TRegRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(key, true));
    // An empty value name means the key's default value, which is where COM keeps the path of the
    // library under InprocServer32.
    reg.WriteString("", (Dir.Path() / "gone.dll").string());
    // A registration that leads nowhere is the same unknown class.
    EXPECT_EQ(ErrorOf([&] { CreateComObjectEx(id); }), unregistered);

    // The same class is asked for again after two failures, so a failed search must not be
    // remembered as final.
    reg.WriteString("", Copy("otherlib.dll", "machine/otherlib.dll"));
    EXPECT_EQ(JournalText(CreateComObjectEx(id)), "other library\n");
}

TEST(ComValuesTest, VariantsCrossTheBoundaryUnchanged) {
    // Only two of the six cells are filled; the others must cross unset and compare equal as well.
    TVariantArray table(2, 3);
    table.At(1, 2) = Variant("Справка");
    // 2 to the power of 40 does not fit into 32 bits, so a conversion through a narrower integer
    // would lose it.
    table.At(0, 1) = Variant(int64_t{1} << 40);
    const Variant cases[] = {Variant(),
                             Variant::Null(),
                             Variant(true),
                             Variant(int32_t{-7}),
                             Variant(2.5),
                             Variant("текст"),
                             VarArrayOf({Variant(1), Variant("a"), VarArrayOf({Variant(false)})}),
                             Variant(table)};
    for (const Variant& v : cases) {
        TOleVariant plugin;
        VariantToPlugin(v, *plugin.Put());
        EXPECT_EQ(PluginToVariant(plugin.Get()), v) << Variant::KindName(v.Kind());
    }
    GUID g;
    // Lower-case digits are accepted and printed back in upper case, but the braces are required,
    // as the last check shows.
    EXPECT_TRUE(StringToGUID("{dd4edefa-9dff-4a53-993d-81df64c1eba9}", g));
    EXPECT_EQ(GUIDToString(g), "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");
    EXPECT_FALSE(StringToGUID("DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9", g));
}

} // namespace
