// Keeps the platform object library non-empty before its first adapter lands;
// the precompiled header is attached to every source of that library.
namespace tavrin::platform {
int precompiledHeaderAnchor = 0;
}
