// Failed logins reported to the system log's authentication facility, as
// login(1) and sshd do, for whoever watches for guessing.
#ifndef WEBSHOP_ACCOUNT_AUTH_LOG_H
#define WEBSHOP_ACCOUNT_AUTH_LOG_H

#include <string>

// The report of one failed login: where it came from, then the user name
// typed, cut short and escaped, last, where nothing it holds can pass for
// another field. A user name that is not the account's is not written, as
// login(1) does not: most often it is the password, typed a line too early.
// `terminal` is the terminal's name ("" for none); `sshClient` is the value
// of SSH_CLIENT ("address port port"), or nullptr. The password is never
// part of it.
std::string failedLoginMessage(const std::string& username, bool accountName,
                               const std::string& terminal, const char* sshClient);

// Sends the report of a failed login at the console (the terminal of
// standard input and SSH_CLIENT) to syslog(3), facility authpriv, level
// notice; `accountName` tells whether `username` is the account's. Does
// nothing visible when no system log listens.
void reportFailedLogin(const std::string& username, bool accountName);

#endif  // WEBSHOP_ACCOUNT_AUTH_LOG_H
