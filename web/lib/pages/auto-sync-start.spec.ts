import { describe, expect, it } from 'vitest';
import { StatusIconError } from '$lib/sync/status-icon';
import { autoSyncStartFailure, autoSyncStartText } from './auto-sync-start';

describe('a failed "Enable Auto Sync"', () => {
	it.each([
		[
			'a desktop without a status-bar host',
			new StatusIconError(
				'"cannot show the status-bar icon: the desktop has no status-bar host (nothing owns org.kde.StatusNotifierWatcher on the session bus)"'
			),
			autoSyncStartText.noStatusBar
		],
		['an icon the host refused', new StatusIconError('"invalid icon image: no image"'), autoSyncStartText.iconFailed],
		['a permission command that failed after the window was hidden', '"notifications unavailable"', '']
	])('says why for %s', (_name, error, text) => {
		expect(autoSyncStartFailure(error)).toBe(text);
	});
});
