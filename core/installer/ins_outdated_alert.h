#pragma once
// The alert that tells the user that this installer is out of date, and the
// page with the newest one. Main thread. The installer application decides
// when to show it.

// Shows the alert (level 1: the message naming the maker's web site, an
// empty text, "Click the button below to get the newest installer." and the
// button "[ Download Now ]"), then opens the lookup service's page
// "/_lookup_12_/new_full_installer_400.html" (on the staging host with
// "--staging") with the desktop's opener. Every call does both.
void ins_show_installer_too_old(bool demo);
