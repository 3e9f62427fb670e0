// The one source of the targets that own the tree's precompiled headers: every other target
// reuses what they build (cmake/kavo_pch.cmake).
