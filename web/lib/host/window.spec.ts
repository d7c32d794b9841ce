import { describe, expect, it } from 'vitest';
import { installFakeBridge } from './fake-bridge';
import { close, hide, show, startDragging } from './window';

describe('window commands', () => {
	it.each([
		['plugin:window|close', close],
		['plugin:window|hide', hide],
		['plugin:window|show', show],
		['plugin:window|start_dragging', startDragging]
	])('%s names the window the page runs in', async (cmd, command) => {
		const bridge = installFakeBridge({ windowLabel: 'settings' });

		await command();

		expect(bridge.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
			{ cmd, args: { label: 'settings' } }
		]);
	});
});
