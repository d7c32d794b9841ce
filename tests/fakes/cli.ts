// Starts the fakes with the demo fixture and prints what to build and run the app with:
//   npx tsx tests/fakes/cli.ts [--port N]
// Stops on Ctrl+C.
import { demoFixture } from './fixture';
import { startFakes } from './server';

const portArgument = process.argv.indexOf('--port');
const port = portArgument > 0 ? Number(process.argv[portArgument + 1]) : undefined;
const fakes = await startFakes({ fixture: demoFixture(), port });

console.log(`Fakes listening on 127.0.0.1:${fakes.port}`);
console.log(`SSL_CERT_FILE=${fakes.caFile}`);
for (const [name, value] of Object.entries(fakes.buildSettings())) {
	// The demo fixture's tokens are made-up test values, not secrets.
	console.log(`${name}=${value}`);
}
console.log('Demo sign-in: demo@example.com / demo-password');

process.on('SIGINT', () => void fakes.close().then(() => process.exit(0)));
