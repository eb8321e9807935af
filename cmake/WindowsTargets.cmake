# What the Windows build has so far: the platform layer and its tests.
if(CU_TESTS)
    enable_testing()
    include(GoogleTest)
    cu_tests(test_platform tests/platform DEPS cu_platform
        EXCLUDE "/(CodePage|CommandLine|FileSystem|NamedMutex|Process|RegistryStore|SessionEnd|UserFolders)Test\\.cpp$")
endif()
