// The hooks of a test file that shares one world among its tests: the world starts before them and stops after them,
// and each test starts with no recorded requests and with the modules' console log silenced.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import type { Fixture } from '../fakes/fixture';
import { startWorld, type World } from './world';

/** Registers the hooks; the returned world stands for the started one from the first test on. */
export function worldForSuite(fixture?: Fixture): World {
	let started: World | undefined;
	const current = () => {
		if (!started) throw new Error('the world is used before the suite started it');
		return started;
	};
	beforeAll(async () => {
		started = await startWorld(fixture);
	});
	afterAll(() => started?.stop());
	beforeEach(() => {
		current().fakes.requests.length = 0;
		vi.spyOn(console, 'log').mockImplementation(() => {});
	});
	return {
		get fakes() {
			return current().fakes;
		},
		get host() {
			return current().host;
		},
		restartHost: (how) => current().restartHost(how),
		stop: () => current().stop()
	};
}
