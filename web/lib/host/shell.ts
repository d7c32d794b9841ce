// The desktop's own handlers.
import { invoke } from './core';

/** Opens a web address in the default browser. */
export function openUrl(url: string): Promise<void> {
	return invoke<void>('plugin:shell|open', { path: url });
}
