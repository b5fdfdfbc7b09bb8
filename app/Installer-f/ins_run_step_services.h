#pragma once
// Fills the wizards' step services (ins_planned_steps.h) with the shared
// steps and answers: the install-information, checksum, pick-install and
// run-install steps, the disk-space test and formats, the abort dialog and
// the transfer rate. Called once at start-up. Main thread only.
void ins_install_run_step_services();
