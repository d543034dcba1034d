#!/bin/sh
# The SARIF logs of customcheck check, validated against the SARIF 2.1.0 schema: the example package's lists
# (findings with places, none), a list with a finding about the whole file, and a log broken on purpose,
# which must be refused, so that a validator that accepts anything fails the test.
#   run.sh HOST SOURCE_DIR WORK_DIR
set -eu
host=$1 source=$2 work=$3
mkdir -p "$work"
cp "$source/tests/sarif/package.json" "$source/tests/sarif/package-lock.json" "$source/tests/sarif/validate.js" "$work/"
if [ ! -d "$work/node_modules/ajv" ]; then
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
cd "$work"
rm -rf package && cp -R "$source/examples/printer-package" package
printf '[CUSTOMREG]\n0,0,0,0,0\n' > package/nofiles.ini
status=0
for list in typos.ini list.ini nofiles.ini; do
  "$host" check --format sarif "package/$list" > "$list.sarif" || [ $? -eq 1 ]
done
node validate.js typos.ini.sarif list.ini.sarif nofiles.ini.sarif || status=1
# The broken log: a result without its message.
node -e "const l=JSON.parse(require('fs').readFileSync('typos.ini.sarif'));delete l.runs[0].results[0].message;require('fs').writeFileSync('broken.sarif',JSON.stringify(l))"
if node validate.js broken.sarif 2>/dev/null; then
  echo "the validator accepted a result without its message" >&2
  status=1
fi
exit $status
