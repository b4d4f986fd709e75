-- The playground: a camera over a world of sprites. A click (or a touch) on empty space drops a
-- ball there, a click on a ball or crate kicks it; Space drops a crate, the back key (Escape)
-- quits. A bird flies a loop along a path, flapping as its animator plays.
local camera
local spawned = 0
local flaps = 0

local function sprite(name)
    return Resources.Load(name, "sprite")
end

-- A world object with a sprite, at a position, in a sorting layer.
local function object(name, picture, x, y, layer)
    local go = SceneObject.New(name)
    go.node.position = Vector3(x, y, 0)
    local renderer = go:AddComponent("SpriteRenderer")
    renderer.sprite = sprite(picture)
    renderer.sortingLayerName = layer or "Default"
    return go
end

local function body(go, collider)
    local rb = go:AddComponent("RigidBody2D")
    go:AddComponent(collider)
    return rb
end

local function dropBall(x, y)
    spawned = spawned + 1
    local ball = object("Ball" .. spawned, "ball", x, y)
    body(ball, "CircleCollider2D").angularDamping = 0.5
    local circle = ball:GetComponent("CircleCollider2D")
    circle.radius = 0.5
    circle.bounciness = 0.5
    print(string.format("Playground: ball %d dropped at (%.1f, %.1f)", spawned, x, y))
end

local function dropCrate()
    spawned = spawned + 1
    local crate = object("Crate" .. spawned, "crate", 3, 4.5)
    body(crate, "BoxCollider2D")
    crate:GetComponent("BoxCollider2D").size = Vector2(1, 1)
    print("Playground: crate " .. spawned .. " dropped")
end

local function onPointer(screen)
    local p = camera:ScreenToWorldPoint(Vector3(screen.x, screen.y, 0))
    local hit = Physics2D.OverlapPoint(Vector2(p.x, p.y))
    local rb = hit and hit.attachedBody
    if rb and rb.bodyType == BodyType2D.Dynamic then
        rb:AddForce(Vector2(0, 6), ForceMode2D.Impulse)
        print("Playground: kicked " .. hit.name)
    else
        dropBall(p.x, p.y)
    end
end

local function update()
    if Input.GetMouseButtonDown(0) then
        onPointer(Input.mousePosition)
    end
    for i = 0, Input.touchCount - 1 do
        local t = Input.GetTouch(i)
        if t.phase == TouchPhase.Began and t.fingerId ~= 0 then -- the first finger already drives the mouse
            onPointer(t.position)
        end
    end
    if Input.GetKeyDown(KeyCode.Space) then
        dropCrate()
    end
    if Input.GetKeyDown(KeyCode.Back) then
        print("Playground: back pressed, " .. spawned .. " things dropped, the bird flapped " .. flaps .. " times")
        Application.Quit()
    end
end

local function makeBird()
    local bird = object("Bird", "bird", -5, 3, "Front")
    local animator = bird:AddComponent("Animator")
    animator.clips = {Resources.Load("bird", "clip")}
    animator:AddEventListener("Flap", function() flaps = flaps + 1 end)
    -- A loop through four points, its right (where the eye looks) along the way.
    local node = bird.node
    local path = TweenManager.Path(function() return node.position end, function(p) node.position = p end,
        {Vector3(0, 4, 0), Vector3(5, 3, 0), Vector3(0, 2, 0)}, 6, PathType.CatmullRom, PathMode.Sidescroller2D)
    path:SetClosed(true)
    path:SetLookAhead(0.02, function(q) node.localRotation = q end)
    path:SetEase(Ease.Linear)
    path:SetLoops(-1)
end

function Main()
    print("Playground: Main is running")
    local cameraObject = SceneObject.New("Main Camera")
    cameraObject.node.position = Vector3(0, 0, -10)
    camera = cameraObject:AddComponent("Camera")
    camera.orthographic = true
    camera.orthographicSize = 5
    camera.backgroundColor = Color(0.55, 0.75, 0.95, 1)

    local ground = object("Ground", "ground", 0, -4.5, "Background")
    ground.node.localScale = Vector3(18, 1, 1)
    ground:AddComponent("BoxCollider2D").size = Vector2(1, 1) -- scaled with its node: 18 x 1
    local landed = {}
    ground:GetComponent("BoxCollider2D").onContactEnter:AddListener(function(contact)
        local name = contact.otherCollider.name
        if not landed[name] then -- the first touch; bounces after it are not news
            landed[name] = true
            print("Playground: " .. name .. " landed on the ground")
        end
    end)

    makeBird()
    UpdateBeat:Add(update)
end
