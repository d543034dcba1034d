#!/bin/sh
# Every JSON document the host writes, validated against the published schemas (schemas/*.schema.json) with a
# validator from the npm registry: the documents of a set of runs made here (each command, a refused list, a
# failed copy, a list that is not there, kept lines of the pending list, a usage error), the documents the
# other tests collected in OUTPUTS, and two documents broken on purpose, which must be refused, so that a
# validator that accepts anything fails the test.
#   run.sh HOST SOURCE_DIR WORK_DIR OUTPUTS_DIR
set -eu
host=$1 source=$2 work=$3 outputs=$4
mkdir -p "$work"
cp "$source/tests/json/package.json" "$source/tests/json/package-lock.json" "$source/tests/json/validate.js" "$work/"
if [ ! -d "$work/node_modules/ajv" ]; then
  (cd "$work" && npm_config_cache="$work/npm-cache" npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
cd "$work"
rm -rf runs package root open-root && mkdir runs root
cp -R "$source/examples/printer-package" package
printf '[CUSTOMREG]\nKey,Value,0\n[CUSTOMFILES]\n0 0 0\n' > package/refused.ini
printf '[CUSTOMFILES]\nmissing.dll \\missing.dll 1\n' > package/missing.ini
run() {
  name=$1
  shift
  "$host" --root root --format json "$@" > "runs/$name.json" 2>/dev/null || true
}
run check-typos check package/typos.ini
run check-list check package/list.ini
run check-none check package/no-such.ini
run plan-list plan package/list.ini
run plan-refused plan package/refused.ini
run install-list install package/list.ini
run install-again install package/list.ini
run install-refused install package/refused.ini
run install-missing install package/missing.ini
printf 'no tab here\n' >> root/pending-renames
run show show
run restart restart
run usage check --bogus package/list.ini
run no-root --root nowhere show
mkdir open-root && chmod 0777 open-root
run refused-root --root open-root show

status=0
set -- runs/*.json
[ -d "$outputs" ] && set -- "$@" $(find "$outputs" -name '*.json' | sort)
node validate.js "$source/schemas" "$@" || status=1

# Broken on purpose: an undocumented key, and a value type as a bare number.
node -e "const l=JSON.parse(require('fs').readFileSync('runs/install-list.json'));l.stopped2='x';require('fs').writeFileSync('broken-key.json',JSON.stringify(l))"
node -e "const l=JSON.parse(require('fs').readFileSync('runs/show.json'));l.values[0].type=4;require('fs').writeFileSync('broken-type.json',JSON.stringify(l))"
for broken in broken-key.json broken-type.json; do
  if node validate.js "$source/schemas" "$broken" >/dev/null 2>&1; then
    echo "the validator accepted $broken" >&2
    status=1
  fi
done
exit $status
