// The resources the built executable carries, read back from the file.

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace host::test;

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

class ResourcesTest : public testing::Test {
protected:
    void SetUp() override
    {
        program = LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        if (program)
            FreeLibrary(program);
    }

    std::string resource(const wchar_t* type, const wchar_t* name) const
    {
        HRSRC found = FindResourceW(program, name, type);
        if (!found)
            return {};
        const void* data = LockResource(LoadResource(program, found));
        return std::string(static_cast<const char*>(data), SizeofResource(program, found));
    }

    std::wstring versionText(const std::vector<char>& block, const wchar_t* name) const
    {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return {};
        return std::wstring(value, wcsnlen(value, length));
    }

    std::wstring executable = testFolder() + L"mivora_desktop.exe";
    HMODULE program = nullptr;
};

TEST_F(ResourcesTest, IconGroupHasSevenThirtyTwoBitSizes)
{
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
    ASSERT_EQ(header->count, 7);
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + 7 * sizeof(IconGroupEntry));
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
    std::set<int> sizes;
    for (int index = 0; index < 7; ++index) {
        sizes.insert(entries[index].width == 0 ? 256 : entries[index].width);
        EXPECT_EQ(entries[index].bitCount, 32);
        EXPECT_EQ(resource(RT_ICON, MAKEINTRESOURCEW(entries[index].id)).size(), entries[index].bytes);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
    EXPECT_NE(LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0), nullptr);
}

TEST_F(ResourcesTest, ManifestAsksForNoElevationPerMonitorDpiAndWindowsTen)
{
    const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST_F(ResourcesTest, VersionBlockNamesTheProduct)
{
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(executable.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(5, 4));

    EXPECT_EQ(versionText(block, L"FileVersion"), L"1.0.4+5");
    EXPECT_EQ(versionText(block, L"ProductVersion"), L"1.0.4");
    EXPECT_EQ(versionText(block, L"CompanyName"), L"Mivora");
    EXPECT_EQ(versionText(block, L"FileDescription"), L"Mivora");
    EXPECT_EQ(versionText(block, L"ProductName"), L"Mivora");
    EXPECT_EQ(versionText(block, L"InternalName"), L"mivora_desktop");
    EXPECT_EQ(versionText(block, L"OriginalFilename"), L"mivora_desktop.exe");
}

TEST_F(ResourcesTest, UpdateKeyIsTheConfiguredKeyInUsEnglish)
{
    const std::string key = readFile(testFolder() + L"update-key.pem");
    ASSERT_NE(key.find("-----BEGIN PUBLIC KEY-----\n"), std::string::npos);
    EXPECT_EQ(resource(L"DSAPEM", L"DSAPub"), key);
    EXPECT_NE(FindResourceExW(program, L"DSAPEM", L"DSAPUB", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), nullptr);
}

}  // namespace
