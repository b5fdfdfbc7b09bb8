#pragma once
// The language code below this folder reads its files (translations, disc
// marker files) through the mapped-file scanner of this one. Main thread.

// Installs the reader (lang_read_file); called once by the program's entry
// before start-up (app_install_hooks).
void FILE_install_hooks();
