// Failures of the hive files that stand in for the registry.
#include "lib/RegistrySection.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

// A hive that cannot be written (its folder is a file): the open failure,
// with its two blanks.
TEST(KsRegistry, UnwritableHiveIsAnOpenFailureNamingThePath) {
    RegistrySandbox box;
    RegistrySandbox::WriteBytes(box.Dir / "plain", "");
    test::ScopedEnv plain(kRegistryDirVariable, (box.Dir / "plain").string());
    TKsRegistry denied;
    denied.SetSection("Новый");
    try {
        denied.ReadInteger("x", 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Impossible to open section in the registry, the path:  "
                             "HKEY_CURRENT_USER\\Software\\Новый");
    }
}
