// Prints shell assignments of the build settings for an executable against the local fakes, making the update
// signing key in the given directory first when it is not there yet:
//   eval "$(npx tsx tests/e2e/support/print-settings.ts out-test/e2e-key)"
// Also exports KESTROVA_E2E_UPDATE_KEY, the secret key the tests sign releases with (a throw-away test key).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fakeBuildSettings } from './fake-settings';

const dir = resolve(process.argv[2] ?? 'out-e2e-key');
const publicFile = join(dir, 'update.pub');
const secretFile = join(dir, 'update.key');
if (!existsSync(publicFile) || !existsSync(secretFile)) {
	mkdirSync(dir, { recursive: true });
	execFileSync('minisign', ['-G', '-W', '-f', '-p', publicFile, '-s', secretFile], { stdio: 'ignore' });
}
const pubkey = readFileSync(publicFile).toString('base64');
const quote = (value: string) => `'${value.replace(/'/g, `'\\''`)}'`;
for (const [name, value] of Object.entries({ ...fakeBuildSettings(pubkey), KESTROVA_E2E_UPDATE_KEY: secretFile })) {
	console.log(`export ${name}=${quote(value)}`);
}
