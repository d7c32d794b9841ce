// One test world per suite: the fakes of the remote services on the suite's port and the real host commands, whose
// HTTP service trusts the fakes' test authority.
import type { Fixture } from '../fakes/fixture';
import { startFakes, type FakeOptions, type Fakes } from '../fakes/server';
import { fakesPort } from './fakes-settings';
import { startHostBridge, type HostBridge } from './host-bridge';

export interface World {
	fakes: Fakes;
	host: HostBridge;
	/** Ends the host as `how` says and starts a fresh one on the same data folder. */
	restartHost(how: 'killed' | 'quit'): Promise<void>;
	stop(): Promise<void>;
}

export async function startWorld(fixture?: Fixture, options: Omit<FakeOptions, 'fixture' | 'port'> = {}): Promise<World> {
	const fakes = await startFakes({ ...options, fixture, port: fakesPort() });
	const world: World = {
		fakes,
		host: await startHostBridge({ caFile: fakes.caFile }),
		async restartHost(how) {
			await world.host.end(how);
			world.host = await startHostBridge({ caFile: fakes.caFile, home: world.host.home });
		},
		async stop() {
			await world.host.stop();
			await fakes.close();
		}
	};
	return world;
}
