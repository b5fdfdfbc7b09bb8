#pragma once
// The wording shared by the last pages of the installing wizards: after a
// failure, the advice chosen by the status (check the connection when a
// retry may cure it, else try again later) and the technical line.
// Main thread only.
#include <string>

// `retry_advice` when the status is a network error that a retry may cure,
// else `later_advice`; both already translated.
const std::string& ins_failure_advice(int status, const std::string& retry_advice, const std::string& later_advice);

// "\n\n(The technical problem was: <message>.)", translated.
std::string ins_technical_problem(const std::string& message);
