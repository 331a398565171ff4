# make package: a Debian package of what `cmake --install` installs, below /usr, named
# quillmar_VERSION_ARCH.deb, with its dependencies found from the shared libraries the
# programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmar developers")
set(CPACK_PACKAGE_CONTACT "Quillmar developers <quillmar@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password manager for KeePass KDBX vault files")
# Lines within 80 columns; CPack indents each by one space.
set(CPACK_PACKAGE_DESCRIPTION "Quillmar keeps logins, notes, custom fields, attachments and one-time-code
secrets in KeePass KDBX vault files (KDBX 4.x and 3.1) that stay usable in
every other KDBX program, both ways.
.
Vaults are opened with a master password and, optionally, a key file. Entries
are searched, edited and kept with their history and a recycle bin; passwords
are generated and rated, a health report finds weak and reused ones, and
one-time codes are read from otpauth addresses and QR codes. Changes made to a
vault elsewhere are merged on save. Imports take CSV exports of other password
managers and other KDBX files. The interface, in English and Portuguese, is
shown in a WebKitGTK window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time when first needed (core/curl_url_api.cpp, core/otp_match.cpp,
# core/icu_api.cpp, app/qr_libraries.cpp), so the shared-library scan does not see them. GLib,
# which app/user_documents.cpp loads too, the window links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libpsl5, libicu72, libzxing2, libstb0")
include(CPack)
