// Runs the app against the local fakes with the demo catalogue, in a home folder of its own, so a whole sign-in,
// set-up and sync can be watched without real accounts (see tools/demo.sh, which builds the executable for it):
//   npx tsx tests/e2e/support/demo.ts out-demo/kestrova-desktop-syncer
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startFakes } from '../../fakes/server';
import { FAKES_PORT } from './fake-settings';
import { startKeyringBus } from './keyring-bus';
import { writeStores } from './pages';
import { ACCOUNT, SITE_FILES, sitesWorld } from './sites-world';

async function main(): Promise<void> {
	const executable = resolve(process.argv[2] ?? 'out-demo/kestrova-desktop-syncer');
	const home = await mkdtemp(join(tmpdir(), 'kestrova-demo-'));
	for (const dir of ['data', 'config', 'cache', 'runtime']) await mkdir(join(home, dir), { recursive: true, mode: 0o700 });
	await writeStores(home, SITE_FILES);
	const [bus, fakes] = await Promise.all([startKeyringBus(), startFakes({ fixture: sitesWorld(), port: FAKES_PORT })]);
	console.log(`Sign in as ${ACCOUNT.email} / ${ACCOUNT.password}. Webflow items the app writes stay in the fakes.`);

	const app = spawn(executable, [], {
		stdio: 'inherit',
		env: {
			...process.env,
			...bus.env,
			HOME: home,
			XDG_DATA_HOME: join(home, 'data'),
			XDG_CONFIG_HOME: join(home, 'config'),
			XDG_CACHE_HOME: join(home, 'cache'),
			XDG_RUNTIME_DIR: join(home, 'runtime'),
			SSL_CERT_FILE: fakes.caFile
		}
	});
	process.on('SIGINT', () => app.kill());
	const status = await new Promise<number>((done) => app.once('exit', (code) => done(code ?? 1)));
	await fakes.close();
	await bus.stop();
	await rm(home, { recursive: true, force: true });
	process.exit(status);
}

void main();
