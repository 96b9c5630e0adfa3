// Placeholder translation unit until the windowing backends land.
namespace {
[[maybe_unused]] constexpr int kPlatformLayerVersion = 1;
}
