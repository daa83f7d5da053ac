# Sourced by the command-line tests: a scratch folder that goes away at
# exit, made the current one, and a failure count.
#
#   . common.sh NAME    (the folder is /tmp/NAME_XXXXXX)
WORK=$(mktemp -d "/tmp/${1}_XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
