// The Linux runner: loads the application module from data/ beside the executable, starts
// its engine and view, opens the host's channels, runs the loop and exits with its code.

#include "host/linux/engine_api.h"
#include "host/linux/host_channels.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr int viewWidth = 1180;
constexpr int viewHeight = 820;
// On Linux the host's only native plug-in is the one that answers its own channels.
constexpr char hostChannelsPlugin[] = "host_channels";

std::filesystem::path executableFolder(const char* programName)
{
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        executable = std::filesystem::absolute(programName, error);
    return executable.parent_path();
}

int failWith(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dataFolder = executableFolder(argv[0]) / "data";
    std::string error;
    auto api = host::loadEngineModule((dataFolder / "libapp.so").string(), error);
    if (!api)
        return failWith(error);

    const std::string dataPath = dataFolder.string();
    std::vector<const char*> arguments(argv + 1, argv + argc);
    const MivoraEngineProject project{sizeof(MivoraEngineProject), dataPath.c_str(), arguments.data(),
                                      arguments.size()};
    MivoraEngine* engine = api->create(&project);
    if (!engine)
        return failWith("Failed to create view controller.");
    if (!api->createView(engine, viewWidth, viewHeight)) {
        api->destroy(engine);
        return failWith("Failed to create view controller.");
    }

    int exitCode;
    {
        host::HostChannels channels(*api, api->registrarMessenger(api->pluginRegistrar(engine, hostChannelsPlugin)),
                                    engine);
        exitCode = api->run(engine);
    }
    api->destroy(engine);
    return exitCode;
}
