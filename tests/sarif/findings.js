// Reads the log that the SARIF multitool's validate writes about the logs it checked:
//   node findings.js LOG        exits 1, naming each, when it holds an error or a warning, or the run failed
//   node findings.js LOG RULE   exits 0 when it holds an error or a warning of RULE, else 1
'use strict';
const fs = require('fs');

const [file, rule] = process.argv.slice(2);
const run = JSON.parse(fs.readFileSync(file, 'utf8')).runs[0];
const invocation = (run.invocations || [])[0] || {};
const problems = (invocation.toolExecutionNotifications || []).concat(invocation.toolConfigurationNotifications || [])
  .filter((n) => n.level === 'error');
// A result without a level has its rule's default level, and without that a warning's (SARIF 3.27.10).
const rules = run.tool.driver.rules || [];
const levelOf = (r) => {
  const rule = rules[r.ruleIndex] || rules.find((d) => d.id === r.ruleId) || {};
  return r.level || (rule.defaultConfiguration || {}).level || 'warning';
};
const found = (run.results || []).filter((r) => levelOf(r) === 'error' || levelOf(r) === 'warning');
if (rule !== undefined) process.exit(found.some((r) => r.ruleId === rule) ? 0 : 1);
for (const r of found) {
  const place = r.locations[0].physicalLocation;
  console.error(`${place.artifactLocation.uri}(${place.region.startLine}): ${levelOf(r)} ${r.ruleId}: ` +
                `${r.message.id} ${JSON.stringify(r.message.arguments || [])}`);
}
for (const n of problems) console.error(`the multitool failed: ${JSON.stringify(n.message)}`);
if (invocation.executionSuccessful !== true) console.error('the multitool did not run to its end');
process.exit(found.length > 0 || problems.length > 0 || invocation.executionSuccessful !== true ? 1 : 0);
