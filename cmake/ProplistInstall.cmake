# SPDX-License-Identifier: BSD-2-Clause
# How the library and its Qt adapters are built shared and installed: one recipe, so that the
# two packages of each stay alike (a stripped archive, a pkg-config file naming the real
# prefix, the same CMake package folder).

# Where find_package(proplist) looks for the package's files.
set(PROPLIST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/proplist)

# proplist_add_shared_library(<static target> VERSION_SCRIPT <file>)
# Adds <static target>_shared, the shared build of the static target's objects, named as the
# static one. The objects are compiled once, position-independent, with one set of flags, and
# their symbols hidden unless the public headers mark them exported. The shared library is
# versioned with the project: the ABI changes only with the major version, which is the
# SONAME's number. The version script keeps what the compiler exports anyway (instances of
# the standard library's templates, and of Qt's) out of the dynamic symbol table.
function(proplist_add_shared_library static)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION_SCRIPT" "")
    set_target_properties(${static} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(shared ${static}_shared)
    add_library(${shared} SHARED $<TARGET_OBJECTS:${static}>)
    get_target_property(includes ${static} INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(${shared} PUBLIC ${includes})
    set_target_properties(${shared} PROPERTIES AUTOMOC OFF
        OUTPUT_NAME ${static} VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    cmake_path(ABSOLUTE_PATH arg_VERSION_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${shared} PRIVATE "LINKER:--version-script=${arg_VERSION_SCRIPT}")
    set_property(TARGET ${shared} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
endfunction()

# proplist_install_library(<static target> EXPORT <export set> COMPONENT <runtime component>
#     DEVELOPMENT_COMPONENT <component> HEADERS <header>... PKG_CONFIG <name>.pc.in)
# Installs the static target and <static target>_shared. Installed, the shared library takes
# the static target's name and the static one that name with _static, as a -dev package's
# lib<name>.so link gives the shared one. The headers keep their folders below include/.
function(proplist_install_library static)
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "EXPORT;COMPONENT;DEVELOPMENT_COMPONENT;PKG_CONFIG" "HEADERS")
    set(shared ${static}_shared)
    set_target_properties(${shared} PROPERTIES EXPORT_NAME ${static})
    set_target_properties(${static} PROPERTIES EXPORT_NAME ${static}_static)
    install(TARGETS ${static} ${shared} EXPORT ${arg_EXPORT}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_DEVELOPMENT_COMPONENT}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_COMPONENT}
                NAMELINK_COMPONENT ${arg_DEVELOPMENT_COMPONENT})
    foreach(header IN LISTS arg_HEADERS)
        cmake_path(GET header PARENT_PATH folder)
        cmake_path(RELATIVE_PATH folder BASE_DIRECTORY include)
        install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
            COMPONENT ${arg_DEVELOPMENT_COMPONENT})
    endforeach()
    install(EXPORT ${arg_EXPORT} NAMESPACE proplist:: DESTINATION ${PROPLIST_CMAKE_DIR}
        COMPONENT ${arg_DEVELOPMENT_COMPONENT})
    proplist_install_archive_stripped(${static} ${arg_DEVELOPMENT_COMPONENT})
    proplist_install_pkg_config(${arg_PKG_CONFIG} ${arg_DEVELOPMENT_COMPONENT})
endfunction()

# A stripped install (`cmake --install --strip`, the packages) strips the archive's debug
# information too: CMake itself strips only programs and shared libraries.
function(proplist_install_archive_stripped static component)
    set(archive_dir ${CMAKE_INSTALL_LIBDIR})
    if(NOT IS_ABSOLUTE "${archive_dir}")
        set(archive_dir "\${CMAKE_INSTALL_PREFIX}/${archive_dir}")
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_STRIP}\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                --enable-deterministic-archives
                \"\$ENV{DESTDIR}${archive_dir}/$<TARGET_FILE_NAME:${static}>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
endfunction()

# A pkg-config file names its prefix, so it is written when installing: `cmake --install
# --prefix` and the packages' /usr then get a file that points at where the library really
# is. The template sees the caller's variables, and PROPLIST_PREFIX, PROPLIST_PC_LIBDIR and
# PROPLIST_PC_INCLUDEDIR.
function(proplist_install_pkg_config template component)
    cmake_path(GET template STEM LAST_ONLY pc)
    foreach(dir LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
            set(PROPLIST_PC_${dir} "${CMAKE_INSTALL_${dir}}")
        else()
            set(PROPLIST_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
        endif()
    endforeach()
    set(PROPLIST_PREFIX "@PROPLIST_PREFIX@")
    configure_file(${template} ${pc}.in @ONLY)
    install(CODE "
        set(PROPLIST_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/${pc}.in\"
                       \"${CMAKE_CURRENT_BINARY_DIR}/${pc}\" @ONLY)"
        COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${component})
endfunction()
