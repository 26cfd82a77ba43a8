# The unit-test binaries built for Windows and run under Wine. Each is the
# same binary as on Linux: the Wine run compares their suite lists.
#
# QUORVEL_WINDOWS_SUITES run in `make test`; QUORVEL_WINDOWS_HEAVY_SUITES only
# in `make test-windows`, which runs both.
set(QUORVEL_WINDOWS_SUITES
  # The codec and the engine.
  dns_message_parse_test dns_message_build_test dns_name_text_test txt_table_test mdns_engine_test
  # Every platform layer against the system.
  platform_net platform_settings_key resource_test platform_registry_file platform_message_box
  # The version reader on the program's own resource and on made PE files.
  startup_version_block startup_version_info startup_forced_mode
  # The browse layer's texts, the console's start-up.
  text_encoding_test service_list_text_test
  console_startup_sequence)
set(QUORVEL_WINDOWS_HEAVY_SUITES
  dns_message_fixture_test mdns_publish_test console_startup_descriptions)
