// The fakes of the shop and Webflow for the sync benchmark, in a process of their own so that their work is not
// counted as the app's. Serves a generated world on KESTROVA_FAKES_PORT and answers commands on standard input,
// one JSON line each:
//   {"touch": N}   the first N products change in the shop (a newer modification time and another price)
//   {"stats": true} the number of Webflow requests and of item writes (creations and updates) so far
// Prints {"ready": true, "caFile": …} once listening; ends when standard input closes.
//   tsx tests/bench/sync-fakes.ts '{"products": 1000, "collections": 40, "vendors": 25, "locales": ["en", "fr"]}'
import { createInterface } from 'node:readline';
import { startFakes } from '../fakes/server';
import { catalogueWorld, SHOP, type WorldOptions } from '../support/catalogue-world';

const options = JSON.parse(process.argv[2] ?? '{}') as WorldOptions;
const port = Number(process.env.KESTROVA_FAKES_PORT);
const fakes = await startFakes({ fixture: catalogueWorld(options), port, webflow: { rateLimit: 1_000_000_000 } });
const reply = (value: unknown) => process.stdout.write(`${JSON.stringify(value)}\n`);

reply({ ready: true, caFile: fakes.caFile });
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
	const command = JSON.parse(line) as { touch?: number; stats?: boolean };
	if (command.touch !== undefined) {
		const later = new Date(Date.now() + 60_000).toISOString();
		for (const product of fakes.shop(SHOP).fixture.products!.slice(0, command.touch)) {
			product.updatedAt = later;
			product.variants![0]!.price = { amount: '77.0', currencyCode: 'EUR' };
		}
		reply({ touched: command.touch });
	} else {
		const webflow = fakes.requests.filter((r) => r.host.startsWith('webflow.'));
		reply({ requests: webflow.length, writes: webflow.filter((r) => r.method !== 'GET').length });
	}
	// Keep the record small over long runs: only the Webflow counts are read.
	fakes.requests.length = 0;
});
lines.on('close', () => void fakes.close().then(() => process.exit(0)));
