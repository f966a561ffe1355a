// A fixture for the string-table check: one fault of each kind, and lookups it must let pass.
std::string a() {
  return localizedString("Connected", "Connected", "Status");
}
// string-table-lookup: statusText Status
std::string b() {
  return localizedString("Missing", "Missing", "Status");
}
std::string c() {
  return statusText("Connected", "Up");
}
std::string d() {
  return statusText("Count", "%1$u of %2$u");
}
std::string e() {
  return localizedString("Idle", "Idle", "Status");
}
// string-table-keys: Error
const Row rows[] = {
    {"log line", {"Known", "Known text"}},
    {"log line", {"RowKey", "Row text"}},
};
// end string-table-keys
