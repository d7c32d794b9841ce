// Integration suites: the web interface's modules against the real host commands (kestrova-bridge-server) and the
// local fakes of the remote services. The fakes' port is chosen here, because the modules read their remote
// addresses from settings fixed when they are built; suites run one at a time and each starts the fakes on it.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { fakeAppSettings } from '../support/fakes-settings.ts';
import { freePort } from '../support/free-port.ts';

export default defineConfig(async () => {
	const port = Number(process.env.KESTROVA_FAKES_PORT) || (await freePort());
	return {
		resolve: {
			alias: { $lib: fileURLToPath(new URL('../../web/lib', import.meta.url)) }
		},
		define: {
			__KESTROVA_APP_SETTINGS__: JSON.stringify(fakeAppSettings(port))
		},
		test: {
			root: fileURLToPath(new URL('../..', import.meta.url)),
			include: ['tests/integration/**/*.test.ts', 'tests/fakes/**/*.test.ts'],
			environment: 'node',
			fileParallelism: false,
			// Only a hang ends a test: the suites wait on what the host and the fakes do, however loaded the machine.
			testTimeout: 90_000,
			hookTimeout: 90_000,
			env: { KESTROVA_FAKES_PORT: String(port) }
		}
	};
});
