# kavo_component(<target>)
# Marks a shared library as a component library: after every build of it, kavo_regsvr calls its
# DllRegisterServer with KAVO_ROOT set to the build tree's install root, so the build tree's
# registry store knows its classes and tests and the demo create them by ProgID.
function(kavo_component target)
    add_dependencies(${target} kavo_regsvr)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env KAVO_ROOT=${KAVO_BUILD_ROOT}
                $<TARGET_FILE:kavo_regsvr> $<TARGET_FILE:${target}>
        COMMENT "Registering the classes of ${target}"
        VERBATIM)
endfunction()
