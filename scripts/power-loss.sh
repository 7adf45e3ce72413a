#!/usr/bin/env bash
# The power-loss test, as CI runs it: every file system and scenario, as many VMs as the cores
# allow. Options go to tests/power_loss/run.sh (--fs, --scenarios, --binary, --jobs); see
# doc/power-loss.md.
set -euo pipefail
exec bash "$(dirname "$0")/../tests/power_loss/run.sh" "$@"
