#!/bin/sh
# The SARIF logs of customcheck check as their consumers check them: against the SARIF 2.1.0 JSON schema,
# and by the SARIF multitool's validator with its Sarif and GitHub rules (those of GitHub code scanning's
# upload), either failing on any error or warning. The lists are what users have: the example package's, in
# a directory whose name holds a space and a '#', one below a name beyond ASCII, one with a finding about the
# whole file named by its absolute path, and one that is missing (a log that says the check could not run).
# A log broken on purpose for each validator must be refused, so that a validator that accepts anything fails
# the test.
#   run.sh HOST SOURCE_DIR WORK_DIR
# Everything it writes, npm's cache and the validators included, stays below WORK_DIR; the validators come
# from the npm registry at the versions package-lock.json pins, installed once.
set -eu
host=$1 source=$2 work=$3
mkdir -p "$work/tmp"
work=$(cd "$work" && pwd) source=$(cd "$source" && pwd)
export npm_config_cache="$work/npm-cache" npm_config_update_notifier=false npm_config_fund=false
export TMPDIR="$work/tmp"
# The multitool is a self-contained .NET program: no ICU (it compares no text by culture), no diagnostics
# pipes, no telemetry, and anything its bundle unpacks below WORK_DIR.
export DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1 DOTNET_EnableDiagnostics=0 DOTNET_CLI_TELEMETRY_OPTOUT=1
export DOTNET_BUNDLE_EXTRACT_BASE_DIR="$work/tmp"
# The host reads its operands as the locale's text, whatever the caller's.
export LC_ALL=C.UTF-8

cp "$source/tests/sarif/package.json" "$source/tests/sarif/package-lock.json" "$source/tests/sarif/validate.js" \
  "$source/tests/sarif/findings.js" "$work/"
cd "$work"
# Installed again when the pins change. Without install scripts: the multitool's only one makes its program
# executable, which is done here.
if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
  rm -rf node_modules
  npm ci --no-audit --ignore-scripts >/dev/null
  cp package-lock.json node_modules/.installed-lock.json
fi
multitool=node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
if [ ! -f "$multitool" ]; then
  echo "npm installed no $multitool (its platform package is optional, and npm skips it quietly)" >&2
  exit 1
fi
chmod u+x "$multitool"

rm -rf lists logs && mkdir -p "lists/sp ace#1" "lists/café" logs
cp "$source/examples/printer-package/"* "lists/sp ace#1/"
# Numbers the reader bends, and a text beyond ASCII (é in code page 1252).
printf '[CUSTOMREG]\nOptions,Retry,0,0,0x10\nOptions,Big,0,0,99999999999\nOptions,Delay,0,0,5 s\nOptions,Name,1,0,caf\351\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n' \
  > "lists/café/numbers.ini"
printf '[CUSTOMREG]\n0,0,0,0,0\n' > lists/nofiles.ini
status=0
check() {
  code=0
  "$host" check --format sarif "$1" > "logs/$2.sarif" 2> "logs/$2.err" || code=$?
  if [ $code -ne "$3" ]; then
    cat "logs/$2.err" >&2
    echo "customcheck check --format sarif '$1' exited with $code, not $3" >&2
    status=1
  fi
}
check "lists/sp ace#1/typos.ini" typos 1
check "lists/sp ace#1/list.ini" list 0
check "lists/café/numbers.ini" numbers 0
check "$work/lists/nofiles.ini" nofiles 1
check lists/missing.ini missing 66
logs="logs/typos.sarif logs/list.sarif logs/numbers.sarif logs/nofiles.sarif logs/missing.sarif"

# The schema.
# shellcheck disable=SC2086
node validate.js $logs || status=1

# The multitool, offline: it reports into a log of its own, and exits 0 whatever it found.
# shellcheck disable=SC2086
if ! "./$multitool" validate --rule-kind "Sarif;Gh" --level "Error;Warning" --output validation.sarif \
     --log "ForceOverwrite;PrettyPrint" $logs > validation.txt 2>&1; then
  cat validation.txt >&2
  status=1
fi
node findings.js validation.sarif || status=1
if ! grep -q "Done. 5 files scanned" validation.txt; then
  cat validation.txt >&2
  echo "the multitool did not scan all 5 logs" >&2
  status=1
fi

# Broken on purpose: a result without its message for the schema; for the multitool, a path written as it
# stands (a space and a '#' unencoded), a rule without its help, and a result without a region.
node -e "
const fs = require('fs');
const log = JSON.parse(fs.readFileSync('logs/typos.sarif'));
const bad = JSON.parse(JSON.stringify(log));
delete bad.runs[0].results[0].message;
fs.writeFileSync('broken-schema.sarif', JSON.stringify(bad));
const run = log.runs[0];
run.results[0].locations[0].physicalLocation.artifactLocation.uri = 'lists/sp ace#1/typos.ini';
delete run.tool.driver.rules[0].help;
delete run.results[1].locations[0].physicalLocation.region;
fs.writeFileSync('broken-multitool.sarif', JSON.stringify(log));
"
if node validate.js broken-schema.sarif 2>/dev/null; then
  echo "the schema accepted a result without its message" >&2
  status=1
fi
"./$multitool" validate --rule-kind "Sarif;Gh" --level "Error;Warning" --output broken-validation.sarif \
  --log "ForceOverwrite;PrettyPrint" broken-multitool.sarif > broken-validation.txt 2>&1 || true
for rule in SARIF1002 GH2012 SARIF2017; do
  if ! node findings.js broken-validation.sarif "$rule"; then
    echo "the multitool did not report $rule for broken-multitool.sarif" >&2
    status=1
  fi
done
exit $status
