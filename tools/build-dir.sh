# Sourced by run.sh and test.sh. Each keeps its own build folder under build/, so that running
# one never rebuilds the other's work. Under sudo the folder is handed back to the user who ran
# sudo when the script ends, so the next run without sudo can write to it.
# shellcheck shell=bash

KELVORA_BUILD_ROOT=build

kelvora_give_build_back() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ -d "$KELVORA_BUILD_ROOT" ]; then
    chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$KELVORA_BUILD_ROOT"
  fi
}
trap kelvora_give_build_back EXIT
